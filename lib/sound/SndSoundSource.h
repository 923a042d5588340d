#pragma once
// Lasting control of one source of the sound engine, and a fan-out of mute
// and enable switches to a set of targets.

#include <AL/al.h>
#include <AL/alc.h>

#include <memory>
#include <optional>
#include <vector>

#include "lib/sound/SndProtocols.h"
#include "lib/sound/SndSoundEngine.h"

class SndSoundEngine;

// One OpenAL source of the engine, locked for its owner from creation to
// destruction so round-robin play never takes it. Made by
// SndSoundEngine::soundSourceForSound.
class SndSoundSource : public SndAudioTransportProtocol, public SndAudioInterruptProtocol {
public:
    SndSoundSource(ALuint sourceId, unsigned sourceIndex, std::weak_ptr<SndSoundEngine> engine);
    ~SndSoundSource() override;
    SndSoundSource(const SndSoundSource&) = delete;
    SndSoundSource& operator=(const SndSoundSource&) = delete;

    // False when disabled or when OpenAL reported an error. Each call works
    // on the source in its own engine's context, whichever is current; once
    // its engine has ended every call does nothing and leaves
    // AL_INVALID_OPERATION in lastError().
    bool play() override;
    bool pause() override;
    bool stop() override;
    bool rewind() override;

    float pitch();
    void setPitch(float pitch);
    // The remembered gain while muted. A gain set while no context is current
    // (an interruption) reaches the source at its next call that finds one.
    float gain();
    void setGain(float gain);
    float pan();
    void setPan(float pan);
    bool looping();
    void setLooping(bool looping);
    bool isPlaying();

    int soundId() const { return soundId_; }
    // Attaches another loaded sound.
    void setSoundId(int soundId);
    float durationInSeconds() const;

    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

    int lastError() const { return lastError_; }
    ALuint sourceId() const { return sourceId_; }
    unsigned sourceIndex() const { return sourceIndex_; }

private:
    friend class SndSoundEngine;
    // For the length of one OpenAL call: the engine kept alive and its
    // context current for this thread; false when the call must not be made.
    class OwnContext {
    public:
        explicit OwnContext(SndSoundSource& source);
        OwnContext(const OwnContext&) = delete;
        OwnContext& operator=(const OwnContext&) = delete;
        explicit operator bool() const { return ok_; }
        // The engine's context is the current one (not so during an
        // interruption, when nothing is current).
        bool current() const { return current_; }

    private:
        std::shared_ptr<SndSoundEngine> engine_;
        SndContextScope scope_;
        bool ok_ = false;
        bool current_ = false;
    };
    // Hands OpenAL what was set while no context was current.
    void catchUp();
    void applyGain(float gain);
    int lastError_ = AL_NO_ERROR;
    ALuint sourceId_;
    unsigned sourceIndex_;
    std::weak_ptr<SndSoundEngine> engine_;
    int soundId_ = -1;
    float preMuteGain_ = 1.0f;
    // The source's gain as last set (or read), and a gain set while no
    // context was current that the source has yet to take.
    float knownGain_ = 1.0f;
    std::optional<float> pendingGain_;
    bool pendingStop_ = false;  // asked while no context was current
    // Likewise for pitch, pan and looping: as last set (or read), and what
    // was set while no context was current.
    float knownPitch_ = 1.0f, knownPan_ = 0.0f;
    bool knownLooping_ = false;
    std::optional<float> pendingPitch_, pendingPan_;
    std::optional<bool> pendingLooping_;
    bool enabled_ = true;
    bool mute_ = false;
};

// Passes mute and enable on to every target, in the order they were added;
// a target added or removed by a target during a switch changes the next
// switch, not this one.
class SndAudioInterruptTargetGroup : public SndAudioInterruptProtocol {
public:
    SndAudioInterruptTargetGroup();
    ~SndAudioInterruptTargetGroup() override;
    SndAudioInterruptTargetGroup(const SndAudioInterruptTargetGroup&) = delete;
    SndAudioInterruptTargetGroup& operator=(const SndAudioInterruptTargetGroup&) = delete;
    // The target takes the group's current mute and enabled values first.
    void addAudioInterruptTarget(std::shared_ptr<SndAudioInterruptProtocol> target);
    // Removes that very object.
    void removeAudioInterruptTarget(const SndAudioInterruptProtocol* target);
    size_t targetCount() const { return children_.size(); }

    bool mute() const override { return mute_; }
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

private:
    std::vector<std::shared_ptr<SndAudioInterruptProtocol>> children_;
    bool enabled_ = true;
    bool mute_ = false;
    // Numbered switches, shared with a switch under way: a newer switch, or
    // the group's end (by a target it calls), shows there and stops it.
    struct Switches {
        unsigned mute = 0, enable = 0;
        bool ended = false;
    };
    std::shared_ptr<Switches> switches_ = std::make_shared<Switches>();
};
