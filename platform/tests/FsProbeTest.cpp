#include "platform/FsProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace biv;

// The program's end waits for folder listings on threads of their own before its static
// objects are destroyed, and hears when one does not end (stuck on a file system that does
// not answer). A listing counts as ended only once what it holds is gone too.
TEST(FsProbe, TheEndWaitsForDetachedWorkAndHearsOfWorkThatHangs) {
    ASSERT_TRUE(fsprobe::detachedWorkEnded(5000));
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    std::atomic<bool> heldReleased{false};
    struct Held {
        std::atomic<bool>* released;
        ~Held() {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            *released = true;
        }
    };
    auto held = std::make_shared<Held>(&heldReleased);
    fsprobe::runDetached([gate, held] {
        std::unique_lock<std::mutex> l(gate->m);
        gate->cv.wait(l, [&] { return gate->open; });
    });
    held.reset();
    EXPECT_FALSE(fsprobe::detachedWorkEnded(100)) << "a listing that hangs is reported";
    {
        std::lock_guard<std::mutex> l(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
    EXPECT_TRUE(fsprobe::detachedWorkEnded(5000));
    EXPECT_TRUE(heldReleased) << "the work's captures were released before it counted as ended";
}
