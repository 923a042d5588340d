#pragma once
// The recursive lock the tracker, its dispatcher and the dispatcher's socket
// share. A call out to the app's delegate is made through callUnlocked, which
// lets go of every hold the calling thread has for the length of the call:
// the delegate may wait for another thread that records meanwhile.

#include "platform/foundation/CallOutLock.h"

class TrkClassLock : public foundation::CallOutLock {};
