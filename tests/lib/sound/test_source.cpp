// Sound sources locked for a caller, and interrupt groups.
#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include "lib/sound/SndSoundEngine.h"
#include "lib/sound/SndSoundSource.h"

namespace {

class SourceTest : public testing::Test {
protected:
    void SetUp() override {
        engine = SndSoundEngine::create();
        ASSERT_TRUE(engine->functioning());
        std::vector<int16_t> s(4410, 1000);
        ASSERT_TRUE(engine->loadBufferFromData(0, s.data(), AL_FORMAT_MONO16, 8820, 44100));    // 0.1 s
        ASSERT_TRUE(engine->loadBufferFromData(1, s.data(), AL_FORMAT_STEREO16, 8820, 22050));  // 0.1 s
        ASSERT_TRUE(engine->loadBufferFromData(2, s.data(), AL_FORMAT_MONO8, 8820, 22050));     // 0.4 s
    }
    ALfloat alGain(const SndSoundSource& s) {
        ALfloat g = -1;
        alGetSourcef(s.sourceId(), AL_GAIN, &g);
        return g;
    }
    std::shared_ptr<SndSoundEngine> engine;
};

TEST_F(SourceTest, ALockedSourceIsNeverTakenByRoundRobinPlay) {
    ASSERT_TRUE(engine->defineSourceGroups({3}));
    auto held = engine->soundSourceForSound(0, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->sourceIndex(), 0u);
    EXPECT_EQ(held->soundId(), 0);
    EXPECT_FLOAT_EQ(held->pitch(), 1.0f);
    EXPECT_FLOAT_EQ(held->gain(), 1.0f);
    EXPECT_FLOAT_EQ(held->pan(), 0.0f);
    EXPECT_FALSE(held->looping());
    for (int i = 0; i < 6; ++i) {
        const ALuint s = engine->playSound(0, 0, 1, 0, 1, false);
        EXPECT_NE(s, held->sourceId());
        EXPECT_NE(s, kSndNoSource);
    }
    // A group whose every source is locked has none to give.
    auto second = engine->soundSourceForSound(0, 0);
    auto third = engine->soundSourceForSound(0, 0);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kSndNoSource);
    EXPECT_EQ(engine->soundSourceForSound(0, 0), nullptr);
    // Releasing a source unlocks its slot.
    const ALuint freed = second->sourceId();
    second.reset();
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), freed);
}

// Groups defined anew while a source is held keep it held.
TEST_F(SourceTest, AHeldSourceStaysHeldWhenTheGroupsAreDefinedAgain) {
    ASSERT_TRUE(engine->defineSourceGroups({2, 2}));
    auto held = engine->soundSourceForSound(0, 1);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->sourceIndex(), 2u);
    ASSERT_TRUE(engine->defineSourceGroups({4}));
    for (int i = 0; i < 6; ++i) EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, false), held->sourceId()) << i;
    EXPECT_TRUE(held->play());
    EXPECT_TRUE(held->isPlaying());
    // Let go, its source is the group's again.
    const ALuint freed = held->sourceId();
    held.reset();
    bool taken = false;
    for (int i = 0; i < 4; ++i) taken |= engine->playSound(0, 0, 1, 0, 1, false) == freed;
    EXPECT_TRUE(taken);
}

// A held source left out of the groups for a while is still held when
// groups take it in again.
TEST_F(SourceTest, AHeldSourceLeftOutOfTheGroupsIsStillHeldWhenTakenBackIn) {
    ASSERT_TRUE(engine->defineSourceGroups({2, 2}));
    auto held = engine->soundSourceForSound(0, 1);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->sourceIndex(), 2u);
    ASSERT_TRUE(engine->defineSourceGroups({2}));
    ASSERT_TRUE(engine->defineSourceGroups({4}));
    for (int i = 0; i < 6; ++i) EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, false), held->sourceId()) << i;
}

TEST_F(SourceTest, UnloadedSoundGivesNoSourceAndLeavesTheSlotFree) {
    ASSERT_TRUE(engine->defineSourceGroups({1}));
    EXPECT_EQ(engine->soundSourceForSound(7, 0), nullptr);
    EXPECT_EQ(engine->soundSourceForSound(500, 0), nullptr);
    EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, false), kSndNoSource);
}

TEST_F(SourceTest, PropertiesTransportAndAnotherSound) {
    auto src = engine->soundSourceForSound(0, 0);
    ASSERT_NE(src, nullptr);
    src->setPitch(0.5f);
    src->setGain(0.25f);
    src->setPan(0.75f);
    src->setLooping(true);
    EXPECT_FLOAT_EQ(src->pitch(), 0.5f);
    EXPECT_FLOAT_EQ(src->gain(), 0.25f);
    EXPECT_FLOAT_EQ(src->pan(), 0.75f);
    EXPECT_TRUE(src->looping());
    EXPECT_EQ(src->lastError(), AL_NO_ERROR);

    EXPECT_TRUE(src->play());
    EXPECT_TRUE(src->isPlaying());
    EXPECT_TRUE(src->pause());
    EXPECT_FALSE(src->isPlaying());
    EXPECT_TRUE(src->rewind());
    EXPECT_TRUE(src->play());
    EXPECT_TRUE(src->stop());
    EXPECT_FALSE(src->isPlaying());

    EXPECT_FLOAT_EQ(src->durationInSeconds(), 0.1f);
    src->setSoundId(2);
    EXPECT_EQ(src->soundId(), 2);
    EXPECT_FLOAT_EQ(src->durationInSeconds(), 0.4f);
    ALint buffer = 0;
    alGetSourcei(src->sourceId(), AL_BUFFER, &buffer);
    EXPECT_NE(buffer, 0);
    // A sound that is not loaded is not attached.
    src->setSoundId(9);
    EXPECT_EQ(src->soundId(), 2);
}

TEST_F(SourceTest, MutedSourceRemembersItsGain) {
    auto src = engine->soundSourceForSound(0, 0);
    ASSERT_NE(src, nullptr);
    src->setGain(0.6f);
    src->setMute(true);
    EXPECT_TRUE(src->mute());
    EXPECT_EQ(alGain(*src), 0.0f);
    src->setGain(0.8f);
    EXPECT_EQ(alGain(*src), 0.0f);
    EXPECT_FLOAT_EQ(src->gain(), 0.8f);
    src->setMute(false);
    EXPECT_FLOAT_EQ(alGain(*src), 0.8f);
    EXPECT_FLOAT_EQ(src->gain(), 0.8f);
}

// A gain OpenAL refuses (not a number, infinite, below 0) leaves the gain as
// it was, muted or not: unmuting then restores the last gain that was heard
// or asked for, never silence.
TEST_F(SourceTest, GainsOpenALRefusesAreNotRememberedWhileMuted) {
    auto src = engine->soundSourceForSound(0, 0);
    ASSERT_NE(src, nullptr);
    const float refused[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), -0.5f};
    for (float bad : refused) {
        SCOPED_TRACE(bad);
        src->setGain(0.6f);
        engine->setMasterGain(0.4f);
        src->setGain(bad);
        engine->setMasterGain(bad);
        EXPECT_FLOAT_EQ(src->gain(), 0.6f);
        EXPECT_FLOAT_EQ(engine->masterGain(), 0.4f);
        src->setMute(true);
        engine->setMute(true);
        src->setGain(bad);
        engine->setMasterGain(bad);
        EXPECT_FLOAT_EQ(src->gain(), 0.6f);
        EXPECT_FLOAT_EQ(engine->masterGain(), 0.4f);
        src->setMute(false);
        engine->setMute(false);
        EXPECT_FLOAT_EQ(alGain(*src), 0.6f);
        ALfloat listener = -1;
        alGetListenerf(AL_GAIN, &listener);
        EXPECT_FLOAT_EQ(listener, 0.4f);
    }
}

TEST_F(SourceTest, DisabledSourceDoesNotPlayAndDisablingStopsIt) {
    auto src = engine->soundSourceForSound(0, 0);
    ASSERT_NE(src, nullptr);
    src->setLooping(true);
    ASSERT_TRUE(src->play());
    ASSERT_TRUE(src->isPlaying());
    src->setEnabled(false);
    EXPECT_FALSE(src->isPlaying());
    EXPECT_FALSE(src->play());
    EXPECT_FALSE(src->isPlaying());
    src->setEnabled(true);
    EXPECT_TRUE(src->play());
}

TEST_F(SourceTest, SourcesOutlivingTheEngineAreHarmless) {
    auto src = engine->soundSourceForSound(0, 0);
    ASSERT_NE(src, nullptr);
    engine.reset();
    EXPECT_EQ(src->durationInSeconds(), -1.0f);
    EXPECT_FALSE(src->play());
    src.reset();
}

// Two engines at once: a source of the first drives its own engine's source
// while the second's context is current, never the second's, and leaves the
// second's context current.
TEST_F(SourceTest, ASourceDrivesItsOwnEnginesSourceWhicheverContextIsCurrent) {
    auto mine = engine->soundSourceForSound(2, 0);
    ASSERT_NE(mine, nullptr);
    auto other = SndSoundEngine::create();
    ASSERT_TRUE(other->functioning());
    ASSERT_EQ(alcGetCurrentContext(), other->openALContext());
    std::vector<int16_t> s(4410, 1000);
    ASSERT_TRUE(other->loadBufferFromData(0, s.data(), AL_FORMAT_MONO8, 8820, 22050));
    auto theirs = other->soundSourceForSound(0, 0);
    ASSERT_NE(theirs, nullptr);
    theirs->setLooping(true);
    ASSERT_TRUE(theirs->play());

    mine->setLooping(true);
    mine->setGain(0.25f);
    EXPECT_TRUE(mine->play());
    EXPECT_EQ(mine->lastError(), AL_NO_ERROR);
    EXPECT_TRUE(mine->isPlaying());
    EXPECT_FLOAT_EQ(mine->gain(), 0.25f);
    EXPECT_TRUE(mine->stop());
    EXPECT_FALSE(mine->isPlaying());
    EXPECT_EQ(alcGetCurrentContext(), other->openALContext());
    EXPECT_TRUE(theirs->isPlaying());
    EXPECT_FLOAT_EQ(theirs->gain(), 1.0f);
    EXPECT_TRUE(theirs->looping());

    // Muted and unmuted while the other is current, it keeps its gain.
    mine->setMute(true);
    mine->setMute(false);
    ASSERT_TRUE(alcMakeContextCurrent(engine->openALContext()));
    EXPECT_FLOAT_EQ(alGain(*mine), 0.25f);
    theirs.reset();
    other.reset();
    EXPECT_TRUE(mine->play());
}

// A target that counts the switches it receives.
struct Recorder : SndAudioInterruptProtocol {
    bool mute() const override { return muted; }
    void setMute(bool m) override {
        muted = m;
        ++muteCalls;
    }
    bool enabled() const override { return on; }
    void setEnabled(bool e) override {
        on = e;
        ++enableCalls;
    }
    bool muted = false;
    bool on = true;
    int muteCalls = 0;
    int enableCalls = 0;
};

TEST(InterruptGroup, NewTargetsTakeTheGroupsStateAndSwitchesPassOnce) {
    SndAudioInterruptTargetGroup group;
    auto a = std::make_shared<Recorder>();
    group.addAudioInterruptTarget(a);
    group.setMute(true);
    group.setMute(true);
    EXPECT_TRUE(a->muted);
    EXPECT_EQ(a->muteCalls, 2);  // once when added, once for the change

    auto b = std::make_shared<Recorder>();
    group.setEnabled(false);
    group.addAudioInterruptTarget(b);
    EXPECT_TRUE(b->muted);
    EXPECT_FALSE(b->on);

    group.setMute(false);
    EXPECT_FALSE(a->muted);
    EXPECT_FALSE(b->muted);

    // Removal is by identity: an equal-looking other object is not removed.
    Recorder stranger;
    group.removeAudioInterruptTarget(&stranger);
    EXPECT_EQ(group.targetCount(), 2u);
    group.removeAudioInterruptTarget(a.get());
    EXPECT_EQ(group.targetCount(), 1u);
    group.setEnabled(true);
    EXPECT_FALSE(a->on);
    EXPECT_TRUE(b->on);
}

// A target that throws as it is switched, or as it joins: the group's
// switch still reaches every other target, what it says is what they all
// say, and the exception reaches the caller once they were told.
TEST(InterruptGroup, ATargetThatThrowsKeepsTheSwitchFromNoOther) {
    struct Thrower : Recorder {
        void setMute(bool m) override {
            Recorder::setMute(m);
            throw std::runtime_error("mute refused");
        }
    };
    SndAudioInterruptTargetGroup group;
    group.setEnabled(false);
    auto first = std::make_shared<Recorder>(), last = std::make_shared<Recorder>();
    auto thrower = std::make_shared<Thrower>();
    group.addAudioInterruptTarget(first);
    EXPECT_THROW(group.addAudioInterruptTarget(thrower), std::runtime_error);
    EXPECT_FALSE(thrower->on) << "it took the group's enabled value after all";
    group.addAudioInterruptTarget(last);
    EXPECT_THROW(group.setMute(true), std::runtime_error);
    for (const Recorder* r : {static_cast<Recorder*>(first.get()), static_cast<Recorder*>(thrower.get()),
                              static_cast<Recorder*>(last.get())})
        EXPECT_TRUE(r->muted);
    EXPECT_TRUE(group.mute());
    group.setEnabled(true);
    EXPECT_TRUE(last->on);
}

// A target that leaves its group when switched, held by nobody else: the
// switch still reaches every target the group held when it began, and the
// leaver lives until its own call is over.
TEST(InterruptGroup, ATargetLeavingDuringASwitchMissesNoOther) {
    struct Leaver : Recorder {
        void setMute(bool m) override {
            Recorder::setMute(m);
            if (m) group->removeAudioInterruptTarget(this);
            *sawMute = muted;  // still alive here
        }
        void setEnabled(bool e) override {
            Recorder::setEnabled(e);
            if (!e) group->removeAudioInterruptTarget(this);
            *sawEnabled = on;
        }
        SndAudioInterruptTargetGroup* group = nullptr;
        bool* sawMute = nullptr;
        bool* sawEnabled = nullptr;
    };
    for (bool viaMute : {true, false}) {
        SCOPED_TRACE(viaMute ? "mute" : "enable");
        SndAudioInterruptTargetGroup group;
        bool sawMute = false, sawEnabled = true;
        auto leaver = std::make_shared<Leaver>();
        leaver->group = &group;
        leaver->sawMute = &sawMute;
        leaver->sawEnabled = &sawEnabled;
        std::weak_ptr<Leaver> gone = leaver;
        auto next = std::make_shared<Recorder>(), last = std::make_shared<Recorder>();
        group.addAudioInterruptTarget(std::move(leaver));
        group.addAudioInterruptTarget(next);
        group.addAudioInterruptTarget(last);
        if (viaMute)
            group.setMute(true);
        else
            group.setEnabled(false);
        EXPECT_TRUE(gone.expired());
        EXPECT_EQ(group.targetCount(), 2u);
        EXPECT_EQ(viaMute ? sawMute : !sawEnabled, true);
        for (auto& r : {next, last}) {
            EXPECT_EQ(r->muted, viaMute);
            EXPECT_EQ(r->on, viaMute);
        }
    }
}

// A target that switches its group back while the group switches it: the
// group ends as it says, and so do its targets.
TEST(InterruptGroup, SwitchedBackFromInsideATargetEndsAsItSays) {
    struct Switcher : Recorder {
        void setMute(bool m) override {
            Recorder::setMute(m);
            if (m && viaMute) group->setMute(false);
        }
        void setEnabled(bool e) override {
            Recorder::setEnabled(e);
            if (!e && !viaMute) group->setEnabled(true);
        }
        SndAudioInterruptTargetGroup* group = nullptr;
        bool viaMute = true;
    };
    for (bool viaMute : {true, false}) {
        SCOPED_TRACE(viaMute ? "mute" : "enable");
        SndAudioInterruptTargetGroup group;
        auto switcher = std::make_shared<Switcher>();
        switcher->group = &group;
        switcher->viaMute = viaMute;
        auto next = std::make_shared<Recorder>(), last = std::make_shared<Recorder>();
        group.addAudioInterruptTarget(switcher);
        group.addAudioInterruptTarget(next);
        group.addAudioInterruptTarget(last);
        if (viaMute)
            group.setMute(true);
        else
            group.setEnabled(false);
        EXPECT_FALSE(group.mute());
        EXPECT_TRUE(group.enabled());
        for (const Recorder* r : {static_cast<Recorder*>(switcher.get()), next.get(), last.get()}) {
            EXPECT_FALSE(r->muted);
            EXPECT_TRUE(r->on);
        }
    }
}

// A target that acts on its group when it is told the group's values on
// joining: a switch it makes reaches it too, and a removal of itself holds.
TEST(InterruptGroup, WhatATargetDoesWhileJoiningHolds) {
    struct Joiner : Recorder {
        void setMute(bool m) override {
            Recorder::setMute(m);
            if (acts-- <= 0) return;
            if (leave)
                group->removeAudioInterruptTarget(this);
            else
                group->setMute(!group->mute());
        }
        SndAudioInterruptTargetGroup* group = nullptr;
        bool leave = false;
        int acts = 1;
    };
    for (bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "leaves" : "switches");
        SndAudioInterruptTargetGroup group;
        auto first = std::make_shared<Recorder>();
        group.addAudioInterruptTarget(first);
        auto joiner = std::make_shared<Joiner>();
        joiner->group = &group;
        joiner->leave = leave;
        group.addAudioInterruptTarget(joiner);
        if (leave) {
            EXPECT_EQ(group.targetCount(), 1u);
            EXPECT_EQ(joiner.use_count(), 1);
        } else {
            EXPECT_EQ(group.targetCount(), 2u);
            EXPECT_TRUE(group.mute());
            EXPECT_TRUE(first->muted);
            EXPECT_TRUE(joiner->muted);
        }
    }
}

// A target that lets the group go while the group switches it (the screen
// that owned both closes): the switch ends there, touching nothing of the
// group after it went.
TEST(InterruptGroup, AGroupEndedFromInsideATargetStopsSwitching) {
    struct Ender : Recorder {
        void setMute(bool m) override {
            Recorder::setMute(m);
            if (m) holder->reset();
        }
        void setEnabled(bool e) override {
            Recorder::setEnabled(e);
            if (!e) holder->reset();
        }
        std::unique_ptr<SndAudioInterruptTargetGroup>* holder = nullptr;
    };
    for (bool viaMute : {true, false}) {
        SCOPED_TRACE(viaMute ? "mute" : "enable");
        auto group = std::make_unique<SndAudioInterruptTargetGroup>();
        auto ender = std::make_shared<Ender>();
        ender->holder = &group;
        auto after = std::make_shared<Recorder>();
        group->addAudioInterruptTarget(ender);
        group->addAudioInterruptTarget(after);
        SndAudioInterruptTargetGroup* raw = group.get();
        if (viaMute)
            raw->setMute(true);
        else
            raw->setEnabled(false);
        EXPECT_FALSE(group);
        EXPECT_EQ(viaMute ? ender->muted : !ender->on, true);
        // The group went before it reached the second target, which it no
        // longer holds.
        EXPECT_FALSE(after->muted);
        EXPECT_TRUE(after->on);
        EXPECT_EQ(after.use_count(), 1);
    }
}

// Pitch, pan and looping set while no context is current (an interruption)
// reach OpenAL once it is back; what OpenAL would refuse is refused at once.
TEST_F(SourceTest, PitchPanAndLoopingSetDuringAnInterruptionReachOpenALAfterIt) {
    auto source = engine->soundSourceForSound(0, 0);
    ASSERT_NE(source, nullptr);
    alcMakeContextCurrent(nullptr);
    source->setPitch(1.5f);
    source->setPan(-0.5f);
    source->setLooping(true);
    source->setPitch(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(source->lastError(), AL_INVALID_VALUE);
    source->setPan(std::numeric_limits<float>::infinity());
    EXPECT_EQ(source->lastError(), AL_INVALID_VALUE);
    EXPECT_FLOAT_EQ(source->pitch(), 1.5f);
    EXPECT_FLOAT_EQ(source->pan(), -0.5f);
    EXPECT_TRUE(source->looping());
    alcMakeContextCurrent(engine->openALContext());
    EXPECT_FALSE(source->isPlaying());  // the next call brings OpenAL up to date
    ALfloat pitch = 0, x = 9, y = 9, z = 9;
    ALint looping = AL_FALSE;
    alGetSourcef(source->sourceId(), AL_PITCH, &pitch);
    alGetSource3f(source->sourceId(), AL_POSITION, &x, &y, &z);
    alGetSourcei(source->sourceId(), AL_LOOPING, &looping);
    EXPECT_FLOAT_EQ(pitch, 1.5f);
    EXPECT_FLOAT_EQ(x, -0.5f);
    EXPECT_EQ(looping, AL_TRUE);
    EXPECT_FLOAT_EQ(source->pitch(), 1.5f);
    EXPECT_FLOAT_EQ(source->pan(), -0.5f);
    EXPECT_TRUE(source->looping());
}

// Mute and unmute while no context is current (an interruption): what the
// gains were is remembered, the change reaches OpenAL once the context is
// back, and unmuting gives the gains back.
TEST_F(SourceTest, MuteSwitchedDuringAnInterruptionReachesOpenALAfterIt) {
    for (bool muteDuring : {true, false}) {
        SCOPED_TRACE(muteDuring ? "muted during it" : "unmuted during it");
        auto source = engine->soundSourceForSound(0, 0);
        ASSERT_NE(source, nullptr);
        source->setGain(0.8f);
        engine->setMasterGain(0.5f);
        if (!muteDuring) {
            source->setMute(true);
            engine->setMute(true);
        }
        alcMakeContextCurrent(nullptr);
        source->setMute(muteDuring);
        engine->setMute(muteDuring);
        EXPECT_FLOAT_EQ(source->gain(), 0.8f);
        EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
        alcMakeContextCurrent(engine->openALContext());
        EXPECT_FALSE(source->isPlaying());  // the next call on each brings OpenAL up to date
        EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
        ALfloat listener = -1;
        alGetListenerf(AL_GAIN, &listener);
        EXPECT_FLOAT_EQ(alGain(*source), muteDuring ? 0.0f : 0.8f);
        EXPECT_FLOAT_EQ(listener, muteDuring ? 0.0f : 0.5f);
        source->setMute(false);
        engine->setMute(false);
        alGetListenerf(AL_GAIN, &listener);
        EXPECT_FLOAT_EQ(alGain(*source), 0.8f);
        EXPECT_FLOAT_EQ(listener, 0.5f);
        EXPECT_FLOAT_EQ(source->gain(), 0.8f);
        EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
    }
}

TEST_F(SourceTest, InterruptGroupMutesRealSources) {
    SndAudioInterruptTargetGroup group;
    auto s1 = engine->soundSourceForSound(0, 0);
    auto s2 = engine->soundSourceForSound(1, 0);
    s1->setGain(0.5f);
    group.addAudioInterruptTarget(s1);
    group.addAudioInterruptTarget(s2);
    group.setMute(true);
    EXPECT_EQ(alGain(*s1), 0.0f);
    EXPECT_EQ(alGain(*s2), 0.0f);
    group.setMute(false);
    EXPECT_FLOAT_EQ(alGain(*s1), 0.5f);
    EXPECT_FLOAT_EQ(alGain(*s2), 1.0f);
}

}  // namespace
