#pragma once
// One count of the changes to what the engine draws: a node's placement,
// visibility, order or children, a sprite's picture, rectangle or colour,
// an atlas's quads, a particle system's particles, a texture's sampling.
// Whatever changes such a thing notes it here; the director compares the
// count with the one of the last frame it drew and draws a frame again only
// when something changed (or while actions run), since a frame of an
// unchanged scene is the frame before. It only ever grows, so nothing needs
// to reset it: each reader keeps the count it last saw. Main-thread code,
// like the scene tree.

#include <cstdint>

namespace engine2d {

inline uint64_t gGxSceneChanges = 0;

inline void gxNoteSceneChange() { ++gGxSceneChanges; }
inline uint64_t gxSceneChanges() { return gGxSceneChanges; }

}  // namespace engine2d
