// The areas of the database in name order, read ahead on a second thread:
// the index walk and one positioned read per record cost about as much as
// the rest of a run's work on an area, so they run beside it.
//
// The reader fills batches of records in order and hands them over whole;
// what the serial walk would give (every record, then End or the failure at
// that place) comes out in the same order. An Env that does not allow it
// (Env::concurrentFileCalls), or a thread that cannot be started, gives the
// serial walk itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "support/status.h"
#include "tosser/area_database.h"
#include "tosser/area_record.h"

namespace zalvex::tosser {

class AreaReadAhead {
public:
    static constexpr std::size_t kBatchRecords = 256;
    static constexpr std::size_t kBatches = 4;
    // How many records are held at most: a record's place is below this.
    static constexpr std::size_t kPlaces = kBatchRecords * kBatches;

    // Work the reader does on each record it read, beside the run: the
    // record and its place, which next() gives with it. The place's results
    // stay until the next record after this one is asked for.
    using Prepare = std::function<void(const AreaRecord& area, std::size_t place)>;

    // Starts reading the open area database of `dbx`.
    explicit AreaReadAhead(DbxSystem& dbx, Prepare prepare = {});
    // Stops the reader and waits for it; the database stays open.
    ~AreaReadAhead();
    AreaReadAhead(const AreaReadAhead&) = delete;
    AreaReadAhead& operator=(const AreaReadAhead&) = delete;

    // As nextArea: Found with the next area, End, or the failure where the
    // walk met it. Memory that ran out on the reader is a std::bad_alloc here.
    support::Result<DbxStep> next(AreaRecord& area);
    // The place of the area next() gave last, when `prepare` ran for it.
    std::optional<std::size_t> place() const { return place_; }

    bool readsAhead() const { return thread_.joinable(); }

private:

    struct Batch {
        std::size_t first = 0;            // the place of records[0]
        std::vector<AreaRecord> records;  // kBatchRecords, filled up to `count`
        std::size_t count = 0;
        // After the records: End, a failure, or memory that ran out; none
        // when the walk goes on in the next batch.
        std::optional<support::Result<DbxStep>> last;
        bool outOfMemory = false;
    };

    void readAll();

    DbxSystem& dbx_;
    Prepare prepare_;
    std::vector<std::unique_ptr<Batch>> batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch*> free_;   // for the reader to fill
    std::deque<Batch*> ready_;  // filled, in walk order
    bool stop_ = false;

    Batch* reading_ = nullptr;  // the batch next() takes records from
    std::size_t taken_ = 0;
    std::optional<std::size_t> place_;
    std::optional<support::Result<DbxStep>> ended_;  // what the walk ended with

    std::thread thread_;  // last: started when everything above is set
};

}  // namespace zalvex::tosser
