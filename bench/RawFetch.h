/*
 * Runs one query in a read-only transaction of its own on the caller's attachment and returns how
 * many rows came back. Each fetch overwrites the same buffer, whose size comes from the
 * statement's output metadata. Every interface sits in a pointer that is null whenever nothing is
 * held, so a failure at any step can release what is left and pass the exception on.
 */
#pragma once
// What the engine can deliver: a query's rows fetched through fbclient into one message
// buffer, nothing converted. The benchmarks measure the layers above against it.
//   const std::uint64_t rows = kel::bench::rawFetch(att, "select ID, NAME from T");
#include "fb/Attachment.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kel::bench {

inline std::uint64_t rawFetch(const fb::Attachment& att, const char* sql)
{
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    Firebird::IStatus* status = master->getStatus();
    Firebird::ThrowStatusWrapper st(status);
    Firebird::ITransaction* tra = nullptr;
    Firebird::IStatement* stmt = nullptr;
    Firebird::IMessageMetadata* meta = nullptr;
    Firebird::IResultSet* rs = nullptr;
    std::uint64_t rows = 0;
    try {
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                     isc_tpb_wait};
        tra = att.raw()->startTransaction(&st, sizeof tpb, tpb);
        stmt = att.raw()->prepare(&st, tra, unsigned(std::strlen(sql)), sql, 3,
                                  Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        meta = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> buffer(meta->getMessageLength(&st));
        rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
        while (rs->fetchNext(&st, buffer.data()) == Firebird::IStatus::RESULT_OK)
            ++rows;
        rs->close(&st);
        // A successful close has already given up the cursor's reference; without the null, a
        // failure in a later step would release it twice. The same holds for stmt and meta.
        rs = nullptr;
        stmt->free(&st);
        stmt = nullptr;
        meta->release();
        meta = nullptr;
        tra->commit(&st);
    } catch (...) {
        if (rs)
            rs->release();
        if (stmt)
            stmt->release();
        if (meta)
            meta->release();
        if (tra)
            tra->release();
        status->dispose();
        // The caller gets the original exception, after the cleanup.
        throw;
    }
    status->dispose();
    return rows;
}

} // namespace kel::bench
