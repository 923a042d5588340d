// The particle system's numeric settings by name, as tweens drive them.

#include <string_view>

#include "lib/engine2d/particles/GxParticleSystem.h"

namespace engine2d {

namespace {

using Setter = void (GxParticleSystem::*)(float);

struct Key {
    std::string_view name;
    Setter set;
    int mode;  // the emitter mode the setting belongs to; -1 for both
};

constexpr Key kKeys[] = {
    {"duration", &GxParticleSystem::setDuration, -1},
    {"emissionRate", &GxParticleSystem::setEmissionRate, -1},
    {"life", &GxParticleSystem::setLife, -1},
    {"lifeVar", &GxParticleSystem::setLifeVar, -1},
    {"angle", &GxParticleSystem::setAngle, -1},
    {"angleVar", &GxParticleSystem::setAngleVar, -1},
    {"startSize", &GxParticleSystem::setStartSize, -1},
    {"startSizeVar", &GxParticleSystem::setStartSizeVar, -1},
    {"endSize", &GxParticleSystem::setEndSize, -1},
    {"endSizeVar", &GxParticleSystem::setEndSizeVar, -1},
    {"startSpin", &GxParticleSystem::setStartSpin, -1},
    {"startSpinVar", &GxParticleSystem::setStartSpinVar, -1},
    {"endSpin", &GxParticleSystem::setEndSpin, -1},
    {"endSpinVar", &GxParticleSystem::setEndSpinVar, -1},
    {"speed", &GxParticleSystem::setSpeed, kGxParticleModeGravity},
    {"speedVar", &GxParticleSystem::setSpeedVar, kGxParticleModeGravity},
    {"tangentialAccel", &GxParticleSystem::setTangentialAccel, kGxParticleModeGravity},
    {"tangentialAccelVar", &GxParticleSystem::setTangentialAccelVar, kGxParticleModeGravity},
    {"radialAccel", &GxParticleSystem::setRadialAccel, kGxParticleModeGravity},
    {"radialAccelVar", &GxParticleSystem::setRadialAccelVar, kGxParticleModeGravity},
    {"startRadius", &GxParticleSystem::setStartRadius, kGxParticleModeRadius},
    {"startRadiusVar", &GxParticleSystem::setStartRadiusVar, kGxParticleModeRadius},
    {"endRadius", &GxParticleSystem::setEndRadius, kGxParticleModeRadius},
    {"endRadiusVar", &GxParticleSystem::setEndRadiusVar, kGxParticleModeRadius},
    {"rotatePerSecond", &GxParticleSystem::setRotatePerSecond, kGxParticleModeRadius},
    {"rotatePerSecondVar", &GxParticleSystem::setRotatePerSecondVar, kGxParticleModeRadius},
};

}  // namespace

bool GxParticleSystem::setValueForKey(const std::string& key, float value) {
    for (const Key& k : kKeys) {
        if (k.name != key) continue;
        if (k.mode >= 0 && k.mode != emitterMode()) return false;
        (this->*k.set)(value);
        return true;
    }
    return false;
}

}  // namespace engine2d
