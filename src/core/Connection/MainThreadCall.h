#pragma once

// The synchronous hand-over of work to the main thread that every worker of the link uses
// for its deliveries (program events, unasked messages, sequence results): the worker posts
// the call to the main thread's event queue and waits until it has run there.
//
// Two rules keep it from dead-locking at exit, when the main thread waits for the very
// worker that is waiting for it: a call made on the main thread itself runs at once, and a
// worker whose _GiveUp turns true (it is being stopped) withdraws a call the main thread has
// not started yet. A call that has started always runs to its end.
#include <QString>

#include <functional>

// Runs _Call on the main thread and waits for it; true when it ran. Without an application
// object the call runs on the calling thread. An exception from _Call is logged under
// _Sender and goes no further.
bool CallOnMainThread(
    const QString &_Sender, const std::function<void()> &_Call, const std::function<bool()> &_GiveUp = {});

// Leaves _Call for the main thread's event loop and returns at once, from any thread (also
// the main thread: the call runs on a later round). Only for a nudge that carries no result,
// such as "the link state changed, look again": results go through CallOnMainThread. Without
// an application object the call runs at once on the calling thread.
void PostToMainThread(const QString &_Sender, std::function<void()> _Call);

// Whether the calling thread is the main thread (true when there is no application object).
bool IsMainThread();
