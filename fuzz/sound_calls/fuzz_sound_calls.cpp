// The sound engine driven by a sequence of calls read from the input: engines
// ended and made again while sources made by them are still held, buffers
// loaded, unloaded and loaded on a thread (and abandoned when the engine
// ends), plays with any values (NaN and infinities included), and an
// interrupt group whose targets add, remove and switch members from inside
// the group's own calls to them (and throw, or let go of themselves, the
// group's only hold on them, from inside those calls), and interruptions (no
// context current) between any two calls; none and empty arguments (no
// target, no file name, no data, no device opener) go to the entries that
// take them.
//
// Checked as it goes: after every switch of the group made from outside,
// the group and each of its members say the same, also when a member threw; whenever the context is
// current, each gain reads back as last set (the listener's and each held
// source's) and OpenAL has it (0 while muted).
//
// Encoding: the input is read byte by byte; each call is one byte (the call
// is that byte modulo the number of calls) followed by the bytes it takes as
// arguments (0 where the input has ended). At most kMaxCalls calls run.
#include <stdlib.h>
#include <unistd.h>

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/ByteReader.h"
#include "fuzz/support/TempFolder.h"
#include "lib/sound/SndAudioFile.h"
#include "lib/sound/SndSoundEngine.h"
#include "lib/sound/SndSoundSource.h"

namespace {

constexpr int kMaxCalls = 64;
constexpr int kSlots = 4;

class Reader : public fuzzsupport::ByteReader {
public:
    using ByteReader::ByteReader;
    // An edge value or a plain one.
    float real() {
        static const float kValues[] = {0.0f,
                                        1.0f,
                                        0.5f,
                                        2.0f,
                                        -1.0f,
                                        -0.0f,
                                        std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        1e30f,
                                        -1e30f,
                                        std::numeric_limits<float>::denorm_min()};
        return pick(kValues);
    }
    // A sound id around the table's ends (-2 .. 77; the table starts at 64).
    int soundId() { return int(byte() % 80) - 2; }
};

// A folder of this process's own for the files it loads, removed when it
// ends.
const std::string& folder() {
    static const fuzzsupport::TempFolder dir("quenta-fuzz-sound");
    return dir.path();
}

std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = folder() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

std::vector<int16_t> tone() {
    std::vector<int16_t> s(441);
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(int(i % 50) * 400 - 10000);
    return s;
}

// A minimal 16-bit mono WAV file of the tone.
std::string writeWav() {
    const auto s = tone();
    const uint32_t dataBytes = uint32_t(s.size() * 2);
    std::string w = "RIFF";
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) w.push_back(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        w.push_back(char(v & 0xff));
        w.push_back(char(v >> 8));
    };
    u32(36 + dataBytes);
    w += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(22050);
    u32(44100);
    u16(2);
    u16(16);
    w += "data";
    u32(dataBytes);
    w.append(reinterpret_cast<const char*>(s.data()), dataBytes);
    writeFile("junk.wav", std::string("RIFF\x10\0\0\0WAVEjunk", 16));
    return writeFile("tone.wav", w);
}

const std::string& wavPath() {
    static const std::string path = writeWav();
    return path;
}

std::string filePath(uint8_t which) {
    switch (which % 4) {
        case 0:
            return wavPath();
        case 1:
            return folder() + "/junk.wav";
        case 2:
            return folder() + "/missing.wav";
        default:
            return folder();
    }
}

struct World;

// What a member of the group throws.
struct Thrown {};

// A member of the interrupt group that, when the group switches it, acts on
// the group: removes itself or another member, adds one, or switches the
// group again; or throws, or lets go of itself (out of the group and of the
// world's list, so only the group's hold for the call keeps it).
class Meddler : public SndAudioInterruptProtocol {
public:
    Meddler(World* world, uint8_t what) : world_(world), what_(what) {}
    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

private:
    void meddle();
    World* world_;
    uint8_t what_;
    int depth_ = 0;
    bool mute_ = false, enabled_ = true;
};

struct World {
    std::shared_ptr<SndSoundEngine> engine;
    std::shared_ptr<SndSoundSource> sources[kSlots];
    std::vector<std::shared_ptr<SndAudioInterruptProtocol>> members;
    SndAudioInterruptTargetGroup group;
    // What the group holds, kept beside it by every add and remove.
    std::vector<const SndAudioInterruptProtocol*> inGroup;
    // The gains last set: the engine's, and each held source's (NaN for a
    // source of an engine that has ended).
    float masterGain = 1.0f;
    float sourceGain[kSlots] = {};
    bool interrupted = false;

    void add(std::shared_ptr<SndAudioInterruptProtocol> target) {
        inGroup.push_back(target.get());
        group.addAudioInterruptTarget(std::move(target));
    }
    void remove(const SndAudioInterruptProtocol* target) {
        auto it = std::find(inGroup.begin(), inGroup.end(), target);
        if (it != inGroup.end()) inGroup.erase(it);
        group.removeAudioInterruptTarget(target);
    }
    // Members switching the group from its calls to them could go on for
    // ever (or for very long): each input allows this many of their acts.
    int meddlesLeft = 64;
};

void Meddler::setMute(bool mute) {
    mute_ = mute;
    meddle();
}

void Meddler::setEnabled(bool enabled) {
    enabled_ = enabled;
    meddle();
}

void Meddler::meddle() {
    if (depth_ > 2 || world_->meddlesLeft <= 0) return;
    --world_->meddlesLeft;
    ++depth_;
    auto& m = world_->members;
    struct Out {
        int& depth;
        ~Out() { --depth; }
    } out{depth_};
    switch (what_ % 7) {
        case 0:
            world_->remove(this);
            break;
        case 1:
            if (!m.empty()) world_->remove(m[what_ / 5 % m.size()].get());
            break;
        case 2:
            if (m.size() < 16) {
                m.push_back(std::make_shared<Meddler>(world_, uint8_t(what_ / 5)));
                world_->add(m.back());
            }
            break;
        case 3:
            world_->group.setMute(!world_->group.mute());
            break;
        case 4:
            world_->group.setEnabled(!world_->group.enabled());
            break;
        case 5:
            throw Thrown{};
        default: {
            world_->remove(this);
            // The world's hold goes last: `this` may be gone after it.
            auto it = std::find_if(m.begin(), m.end(), [&](const auto& p) { return p.get() == this; });
            if (it != m.end()) m.erase(it);
            break;
        }
    }
}

void sourceCall(SndSoundSource& s, float& gain, Reader& in) {
    switch (in.byte() % 14) {
        case 0:
            s.play();
            break;
        case 1:
            s.pause();
            break;
        case 2:
            s.stop();
            break;
        case 3:
            s.rewind();
            break;
        case 4: {
            const float g = in.real();
            s.setGain(g);
            if (sndAcceptableGain(g) && !std::isnan(gain)) gain = g;  // NaN: its engine has ended
            break;
        }
        case 5:
            s.setPitch(in.real());
            break;
        case 6:
            s.setPan(in.real());
            break;
        case 7:
            s.setLooping(in.byte() & 1);
            break;
        case 8:
            s.setSoundId(in.soundId());
            break;
        case 9:
            s.setMute(in.byte() & 1);
            break;
        case 10:
            s.setEnabled(in.byte() & 1);
            break;
        case 11:
            (void)s.durationInSeconds();
            break;
        case 12:
            (void)s.isPlaying();
            (void)s.gain();
            (void)s.pitch();
            (void)s.pan();
            (void)s.looping();
            break;
        default:
            (void)s.soundId();
            break;
    }
}

void groupCall(World& w, Reader& in) {
    const uint8_t what = in.byte();
    const uint8_t arg = in.byte();
    switch (what % 4) {
        case 0:
            if (w.members.size() < 16) {
                w.members.push_back(std::make_shared<Meddler>(&w, arg));
                w.add(w.members.back());
            }
            break;
        case 1:
            if (auto& s = w.sources[arg % kSlots]) w.add(s);
            break;
        case 2:
            if (!w.members.empty()) w.remove(w.members[arg % w.members.size()].get());
            if (auto& s = w.sources[arg % kSlots]) w.remove(s.get());
            break;
        default:
            try {
                if (arg & 1)
                    w.group.setMute(!w.group.mute());
                else
                    w.group.setEnabled(!w.group.enabled());
            } catch (const Thrown&) {
                // A member threw: the others were switched all the same.
            }
            // However its members switched it back meanwhile, the group and
            // they end saying the same.
            for (const auto* t : w.inGroup) {
                if (t->mute() != w.group.mute() || t->enabled() != w.group.enabled()) abort();
            }
            break;
    }
}

bool near(float a, float b) { return a == b || std::fabs(a - b) <= 1e-6f * std::max(std::fabs(a), std::fabs(b)); }

// With the engine's context current: every gain reads back as last set, and
// OpenAL has it (0 while muted).
void checkGains(World& w) {
    if (!w.engine || !w.engine->functioning() || alcGetCurrentContext() != w.engine->openALContext()) return;
    if (!near(w.engine->masterGain(), w.masterGain)) abort();
    ALfloat listener = -1;
    alGetListenerf(AL_GAIN, &listener);
    if (!near(listener, w.engine->mute() ? 0.0f : w.masterGain)) abort();
    for (int i = 0; i < kSlots; ++i) {
        SndSoundSource* s = w.sources[i].get();
        if (!s || std::isnan(w.sourceGain[i])) continue;
        if (!near(s->gain(), w.sourceGain[i])) abort();
        ALfloat g = -1;
        alGetSourcef(s->sourceId(), AL_GAIN, &g);
        if (!near(g, s->mute() ? 0.0f : w.sourceGain[i])) abort();
    }
}

// An interruption begins (no context current) or ends (the engine's context
// given back, as the audio manager does).
void interruption(World& w) {
    if (!w.engine) return;
    if (!w.interrupted) {
        alcMakeContextCurrent(nullptr);
        w.interrupted = true;
        return;
    }
    alcMakeContextCurrent(w.engine->openALContext());
    w.engine->applyDeferredChanges();
    w.interrupted = false;
    checkGains(w);
}

// Calls that need an engine; none happen without one.
void engineCall(SndSoundEngine& e, World& w, uint8_t call, Reader& in) {
    switch (call) {
        case 0: {
            std::vector<int> sizes(in.byte() % 5);
            for (auto& n : sizes) n = int(in.byte() % 40) - 4;
            e.defineSourceGroups(sizes);
            break;
        }
        case 1: {
            static const auto s = tone();
            const int id = in.soundId();
            const ALsizei bytes = ALsizei(in.byte() % 3 == 0 ? 0 : s.size() * 2);
            e.loadBufferFromData(id, s.data(), AL_FORMAT_MONO16, bytes, 22050);
            break;
        }
        case 2: {
            const int id = in.soundId();
            e.loadBuffer(id, filePath(in.byte()));
            break;
        }
        case 3: {
            std::vector<SndBufferLoadRequest> requests;
            for (int n = in.byte() % 4; n > 0; --n) {
                const int id = in.soundId();
                requests.emplace_back(id, filePath(in.byte()));
            }
            e.loadBuffersAsynchronously(requests);
            break;
        }
        case 4:
            e.unloadBuffer(in.soundId());
            break;
        case 5: {
            const int id = in.soundId();
            const int group = int(in.byte() % 8) - 1;
            const float pitch = in.real(), pan = in.real(), gain = in.real();
            e.playSound(id, group, pitch, pan, gain, in.byte() & 1);
            break;
        }
        case 6: {
            const uint8_t slot = in.byte();
            const int id = in.soundId();
            w.sources[slot % kSlots] = e.soundSourceForSound(id, int(in.byte() % 8) - 1);
            w.sourceGain[slot % kSlots] = 1.0f;
            break;
        }
        case 7:
            switch (in.byte() % 4) {
                case 0:
                    e.stopAllSounds();
                    break;
                case 1:
                    e.stopSourceGroup(int(in.byte() % 8) - 1);
                    break;
                case 2:
                    e.stopSound(e.sourceNameForIndex(int(in.byte() % 40) - 4));
                    break;
                default:
                    e.stopSound(in.byte());
                    break;
            }
            break;
        case 8: {
            const int group = int(in.byte() % 8) - 1;
            if (in.byte() & 1)
                e.setSourceGroupEnabled(group, in.byte() & 1);
            else
                e.setSourceGroupNonInterruptible(group, in.byte() & 1);
            break;
        }
        default:
            switch (in.byte() % 5) {
                case 0: {
                    const float g = in.real();
                    e.setMasterGain(g);
                    if (sndAcceptableGain(g)) w.masterGain = g;
                    break;
                }
                case 1:
                    e.setMute(in.byte() & 1);
                    break;
                case 2:
                    e.setEnabled(in.byte() & 1);
                    break;
                case 3:
                    (void)e.bufferDurationInSeconds(in.soundId());
                    (void)e.bufferState(in.soundId());
                    (void)e.masterGain();
                    break;
                default:
                    // None and empty arguments.
                    e.loadBufferFromData(in.soundId(), nullptr, AL_FORMAT_MONO16, 882, 22050);
                    e.loadBuffer(in.soundId(), "");
                    e.loadBuffersAsynchronously({SndBufferLoadRequest(in.soundId(), "")});
                    e.defineSourceGroups({});
                    w.group.addAudioInterruptTarget(nullptr);
                    w.group.removeAudioInterruptTarget(nullptr);
                    break;
            }
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The null output unless the caller chose one.
    setenv("ALSOFT_DRIVERS", "null", 0);
    (void)wavPath();
    return 0;
}

// A new engine's context is made current: an interruption ends with it.
// Sources of the engine that ended stay held, with no gain to check.
void makeEngine(World& w, bool again) {
    w.engine.reset();
    for (float& g : w.sourceGain) g = std::numeric_limits<float>::quiet_NaN();
    if (!again) return;
    w.engine = SndSoundEngine::create();
    w.masterGain = w.engine->functioning() ? w.engine->masterGain() : 1.0f;
    w.interrupted = false;
}

// Calls: 0-9 the engine's (above), 10 make the engine again (the old one
// ends), 11 end it, 12 a held source's call, 13 let go of a held source,
// 14 the interrupt group's, 15 an interruption begins or ends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    World w;
    for (float& g : w.sourceGain) g = std::numeric_limits<float>::quiet_NaN();
    for (int calls = 0; calls < kMaxCalls && in.more(); ++calls) {
        const uint8_t call = in.byte() % 16;
        if (call < 10) {
            if (w.engine) engineCall(*w.engine, w, call, in);
        } else if (call == 10 || call == 11) {
            makeEngine(w, call == 10);
        } else if (call == 12) {
            const uint8_t slot = in.byte();
            if (auto& s = w.sources[slot % kSlots]) sourceCall(*s, w.sourceGain[slot % kSlots], in);
        } else if (call == 13) {
            w.sources[in.byte() % kSlots].reset();
        } else if (call == 14) {
            try {
                groupCall(w, in);
            } catch (const Thrown&) {
                // A member added threw as it was told the group's values.
            }
        } else {
            interruption(w);
        }
    }
    if (w.interrupted) interruption(w);
    checkGains(w);
    // The next input starts with no context taken away.
    if (w.engine) alcMakeContextCurrent(w.engine->openALContext());
    return 0;
}
