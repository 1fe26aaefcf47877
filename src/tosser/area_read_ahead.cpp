/*
 * Fills batches of area records on a reader thread and lets next() take them out one at a time on
 * the caller's thread. The batches circle between two queues: readAll takes them from free_ and
 * puts them on ready_ in walk order, and mutex_ guards both queues and stop_. A batch in neither
 * queue belongs to the side that took it, so its records are used without the lock. While there is
 * a reader thread, next() leaves dbx_ to it.
 */
#include "tosser/area_read_ahead.h"

#include <new>
#include <system_error>

namespace zalvex::tosser {

AreaReadAhead::AreaReadAhead(DbxSystem& dbx, Prepare prepare) : dbx_(dbx), prepare_(std::move(prepare)) {
    if (!dbx.env().concurrentFileCalls()) return;
    try {
        for (std::size_t i = 0; i < kBatches; ++i) {
            auto batch = std::make_unique<Batch>();
            batch->first = i * kBatchRecords;
            batch->records.resize(kBatchRecords);
            free_.push_back(batch.get());
            batches_.push_back(std::move(batch));
        }
        thread_ = std::thread([this] { readAll(); });
    } catch (const std::bad_alloc&) {
        // No room for the batches: the serial walk needs none.
    } catch (const std::system_error&) {
        // No thread to be had (a tight address-space limit): read serially.
    }
    if (!thread_.joinable()) {
        free_.clear();
        batches_.clear();
    }
}

AreaReadAhead::~AreaReadAhead() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, or the reader could test stop_, miss the notify and then sleep for
        // good. A batch being filled is finished first, since stop_ is looked at only between
        // batches.
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void AreaReadAhead::readAll() {
    for (;;) {
        Batch* batch = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
            if (stop_) return;
            batch = free_.front();
            free_.pop_front();
        }
        batch->count = 0;
        batch->last.reset();
        batch->outOfMemory = false;
        try {
            while (batch->count < kBatchRecords) {
                auto step = nextArea(dbx_, batch->records[batch->count]);
                if (!step || *step == DbxStep::End) {
                    batch->last.emplace(std::move(step));
                    break;
                }
                if (prepare_) prepare_(batch->records[batch->count], batch->first + batch->count);
                ++batch->count;
            }
        } catch (const std::bad_alloc&) {
            batch->outOfMemory = true;
        }
        const bool ended = batch->last.has_value() || batch->outOfMemory;
        {
            std::lock_guard lock(mutex_);
            ready_.push_back(batch);
        }
        changed_.notify_all();
        if (ended) return;
    }
}

support::Result<DbxStep> AreaReadAhead::next(AreaRecord& area) {
    place_.reset();
    if (!thread_.joinable()) return nextArea(dbx_, area);
    if (ended_) return *ended_;
    for (;;) {
        if (reading_ != nullptr) {
            if (taken_ < reading_->count) {
                // With first 512 and taken_ 3 the place is 515.
                if (prepare_) place_ = reading_->first + taken_;
                area = reading_->records[taken_++];
                return DbxStep::Found;
            }
            if (reading_->outOfMemory) throw std::bad_alloc();
            if (reading_->last) {
                ended_ = std::move(*reading_->last);
                return *ended_;
            }
            std::lock_guard lock(mutex_);
            // The batch goes back only when a record beyond it is asked for, which keeps the
            // results at its last place intact until then.
            free_.push_back(reading_);
            reading_ = nullptr;
        }
        changed_.notify_all();
        std::unique_lock lock(mutex_);
        // Cannot wait for ever: the reader's final batch carries either `last` or outOfMemory, and
        // both leave next() above before it gets here again.
        changed_.wait(lock, [this] { return !ready_.empty(); });
        reading_ = ready_.front();
        ready_.pop_front();
        taken_ = 0;
    }
}

}  // namespace zalvex::tosser
