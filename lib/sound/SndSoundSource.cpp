#include "lib/sound/SndSoundSource.h"

#include <AL/alc.h>

#include <algorithm>
#include <exception>

#include "lib/sound/SndSoundEngine.h"
#include "platform/foundation/NotificationCenter.h"

SndSoundSource::SndSoundSource(ALuint sourceId, unsigned sourceIndex, std::weak_ptr<SndSoundEngine> engine)
    : sourceId_(sourceId), sourceIndex_(sourceIndex), engine_(std::move(engine)) {
    preMuteGain_ = gain();
}

SndSoundSource::~SndSoundSource() {
    if (auto engine = engine_.lock()) engine->soundSourcePreRelease(this);
}

// Source names are per context. Once its engine has ended, the name may be
// another engine's source: the call is refused with AL_INVALID_OPERATION.
// Otherwise the engine's own context is current for this call
// (SndContextScope).
SndSoundSource::OwnContext::OwnContext(SndSoundSource& source)
    : engine_(source.engine_.lock()), scope_(engine_ ? engine_->openALContext() : nullptr) {
    ok_ = bool(scope_);
    if (!ok_) source.lastError_ = AL_INVALID_OPERATION;
    current_ = ok_ && alcGetCurrentContext() == engine_->openALContext();
    // Stops the engine was asked for meanwhile come before this call.
    if (current_) engine_->applyPendingStops();
    if (current_ && source.pendingStop_) {
        alSourceStop(source.sourceId_);
        source.pendingStop_ = false;
        alGetError();
    }
    if (current_ && source.pendingGain_) {
        alSourcef(source.sourceId_, AL_GAIN, *source.pendingGain_);
        source.pendingGain_.reset();
        alGetError();
    }
    if (current_ && source.pendingPitch_) {
        alSourcef(source.sourceId_, AL_PITCH, *source.pendingPitch_);
        source.pendingPitch_.reset();
        alGetError();
    }
    if (current_ && source.pendingPan_) {
        alSource3f(source.sourceId_, AL_POSITION, *source.pendingPan_, 0.0f, 0.0f);
        source.pendingPan_.reset();
        alGetError();
    }
    if (current_ && source.pendingLooping_) {
        alSourcei(source.sourceId_, AL_LOOPING, *source.pendingLooping_ ? AL_TRUE : AL_FALSE);
        source.pendingLooping_.reset();
        alGetError();
    }
}

void SndSoundSource::catchUp() { OwnContext own(*this); }

bool SndSoundSource::play() {
    if (!enabled_) return false;
    OwnContext own(*this);
    if (!own) return false;
    alSourcePlay(sourceId_);
    lastError_ = alGetError();
    if (lastError_ != AL_NO_ERROR) {
        if (!alcGetCurrentContext()) foundation::NotificationCenter::defaultCenter().post(kSndN_BadAlContext);
        return false;
    }
    return true;
}

bool SndSoundSource::pause() {
    OwnContext own(*this);
    if (!own) return false;
    alSourcePause(sourceId_);
    lastError_ = alGetError();
    return lastError_ == AL_NO_ERROR;
}

bool SndSoundSource::stop() {
    OwnContext own(*this);
    if (!own) return false;
    // Without a context the stop waits for it; the call still reports the
    // error OpenAL gives now.
    if (!own.current()) pendingStop_ = true;
    alSourceStop(sourceId_);
    lastError_ = alGetError();
    return lastError_ == AL_NO_ERROR;
}

bool SndSoundSource::rewind() {
    OwnContext own(*this);
    if (!own) return false;
    alSourceRewind(sourceId_);
    lastError_ = alGetError();
    return lastError_ == AL_NO_ERROR;
}

float SndSoundSource::pitch() {
    OwnContext own(*this);
    if (!own) return 0;
    if (pendingPitch_) return *pendingPitch_;
    // With no context current OpenAL answers nothing: the pitch last set.
    if (!own.current()) return knownPitch_;
    alGetSourcef(sourceId_, AL_PITCH, &knownPitch_);
    lastError_ = alGetError();
    return knownPitch_;
}

void SndSoundSource::setPitch(float pitch) {
    OwnContext own(*this);
    if (!own) return;
    if (!own.current()) {
        // Kept for the context's return; what OpenAL would refuse is refused now.
        if (!sndAcceptablePitch(pitch)) {
            lastError_ = AL_INVALID_VALUE;
            return;
        }
        knownPitch_ = pitch;
        pendingPitch_ = pitch;
        return;
    }
    alSourcef(sourceId_, AL_PITCH, pitch);
    lastError_ = alGetError();
    if (lastError_ == AL_NO_ERROR) knownPitch_ = pitch;
}

float SndSoundSource::gain() {
    if (mute_) return preMuteGain_;
    OwnContext own(*this);
    if (!own) return 0;
    if (pendingGain_) return *pendingGain_;
    // With no context current OpenAL answers nothing: the gain last set.
    if (!own.current()) return knownGain_;
    alGetSourcef(sourceId_, AL_GAIN, &knownGain_);
    lastError_ = alGetError();
    return knownGain_;
}

void SndSoundSource::setGain(float gain) {
    // What OpenAL's listener refuses is refused here too, muted or not (a
    // source would take an infinite gain): the gain stays as it was.
    if (!sndAcceptableGain(gain)) {
        lastError_ = AL_INVALID_VALUE;
        return;
    }
    if (mute_) {
        preMuteGain_ = gain;
        return;
    }
    applyGain(gain);
}

void SndSoundSource::applyGain(float gain) {
    OwnContext own(*this);
    if (!own) return;
    knownGain_ = gain;
    if (!own.current()) {
        pendingGain_ = gain;
        return;
    }
    alSourcef(sourceId_, AL_GAIN, gain);
    lastError_ = alGetError();
}

float SndSoundSource::pan() {
    ALfloat x = 0, y = 0, z = 0;
    OwnContext own(*this);
    if (!own) return x;
    if (pendingPan_) return *pendingPan_;
    if (!own.current()) return knownPan_;
    alGetSource3f(sourceId_, AL_POSITION, &x, &y, &z);
    lastError_ = alGetError();
    knownPan_ = x;
    return x;
}

void SndSoundSource::setPan(float pan) {
    OwnContext own(*this);
    if (!own) return;
    if (!own.current()) {
        if (!sndAcceptablePan(pan)) {
            lastError_ = AL_INVALID_VALUE;
            return;
        }
        knownPan_ = pan;
        pendingPan_ = pan;
        return;
    }
    alSource3f(sourceId_, AL_POSITION, pan, 0.0f, 0.0f);
    lastError_ = alGetError();
    if (lastError_ == AL_NO_ERROR) knownPan_ = pan;
}

bool SndSoundSource::looping() {
    ALint v = AL_FALSE;
    OwnContext own(*this);
    if (!own) return false;
    if (pendingLooping_) return *pendingLooping_;
    if (!own.current()) return knownLooping_;
    alGetSourcei(sourceId_, AL_LOOPING, &v);
    lastError_ = alGetError();
    knownLooping_ = v == AL_TRUE;
    return knownLooping_;
}

void SndSoundSource::setLooping(bool looping) {
    OwnContext own(*this);
    if (!own) return;
    knownLooping_ = looping;
    if (!own.current()) {
        pendingLooping_ = looping;
        return;
    }
    alSourcei(sourceId_, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    lastError_ = alGetError();
}

bool SndSoundSource::isPlaying() {
    ALint state = AL_INITIAL;
    OwnContext own(*this);
    if (!own) return false;
    alGetSourcei(sourceId_, AL_SOURCE_STATE, &state);
    lastError_ = alGetError();
    return state == AL_PLAYING;
}

void SndSoundSource::setSoundId(int soundId) {
    if (auto engine = engine_.lock()) engine->attachSourceToBuffer(this, soundId);
}

float SndSoundSource::durationInSeconds() const {
    auto engine = engine_.lock();
    return engine ? engine->bufferDurationInSeconds(soundId_) : -1.0f;
}

void SndSoundSource::setMute(bool mute) {
    if (mute == mute_) return;
    if (mute) {
        preMuteGain_ = gain();
        applyGain(0.0f);
        mute_ = true;
    } else {
        mute_ = false;
        setGain(preMuteGain_);
    }
}

void SndSoundSource::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled) stop();
}

SndAudioInterruptTargetGroup::SndAudioInterruptTargetGroup() { children_.reserve(32); }

SndAudioInterruptTargetGroup::~SndAudioInterruptTargetGroup() { switches_->ended = true; }

namespace {

// Runs each of `calls` in turn; one that throws keeps none of the others
// from running, and the first exception goes on once they all ran (so a
// target that throws leaves every other target told, and the group whole).
// A call answers false to stop the run (a newer switch, or the group's end).
template <class Call>
void runAll(size_t count, Call call) {
    std::exception_ptr first;
    for (size_t i = 0; i < count; ++i) {
        try {
            if (!call(i)) break;
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace

// The target joins before it is told the group's values: a switch it makes
// from inside those calls then reaches it too, and a removal it makes of
// itself holds.
void SndAudioInterruptTargetGroup::addAudioInterruptTarget(std::shared_ptr<SndAudioInterruptProtocol> target) {
    if (!target) return;
    children_.push_back(target);
    const auto switches = switches_;
    runAll(2, [&](size_t i) {
        if (switches->ended) return false;
        // Read at each call: a switch the first made reached the target too.
        if (i == 0)
            target->setMute(mute_);
        else
            target->setEnabled(enabled_);
        return true;
    });
}

void SndAudioInterruptTargetGroup::removeAudioInterruptTarget(const SndAudioInterruptProtocol* target) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == target; });
    if (it != children_.end()) children_.erase(it);
}

// A target may switch the group again from inside its call: the newer
// switch has then reached every target, and this one stops. A target may
// also end the group: the switch stops there, and touches nothing of the
// group afterwards. A target that throws does not keep the switch from the
// others.
void SndAudioInterruptTargetGroup::setMute(bool mute) {
    if (mute == mute_) return;
    mute_ = mute;
    const auto switches = switches_;
    const unsigned switchNumber = ++switches->mute;
    const auto targets = children_;
    runAll(targets.size(), [&](size_t i) {
        if (switches->ended || switches->mute != switchNumber) return false;
        targets[i]->setMute(mute);
        return true;
    });
}

void SndAudioInterruptTargetGroup::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    const auto switches = switches_;
    const unsigned switchNumber = ++switches->enable;
    const auto targets = children_;
    runAll(targets.size(), [&](size_t i) {
        if (switches->ended || switches->enable != switchNumber) return false;
        targets[i]->setEnabled(enabled);
        return true;
    });
}
