#include <Zor/Semaphore.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using Zor::Semaphore;

// A hand-over semaphore is often owned by the waiter: it goes as soon as Lock returns, while
// the thread that released or closed it may still be inside that call. The thread sanitizer
// checks that no call touches the object after the waiter can have it.
TEST(SemaphoreLifetime, TheWaiterMayDestroyItAsSoonAsItHasIt)
{
    for (const bool close : {false, true})
    {
        SCOPED_TRACE(close ? "closed" : "released");
        for (int round = 0; round < 500; ++round)
        {
            auto semaphore = std::make_unique<Semaphore>();
            ASSERT_TRUE(semaphore->Lock());
            Semaphore* const shared = semaphore.get();
            std::thread other(
                [shared, close]
                {
                    if (close)
                        shared->Close();
                    else
                        shared->Unlock();
                });
            EXPECT_EQ(semaphore->Lock(), !close);
            semaphore.reset();
            other.join();
        }
    }
}
