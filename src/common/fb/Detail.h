#pragma once
// Shared by Result.cpp and Statement.cpp only.
#include "Attachment.h"
#include "Client.h"
#include "Result.h"

namespace kel::fb::detail {

struct Shape {
    Columns columns;
    QHash<QString, int> byAlias;      // upper-case alias -> index
    unsigned messageLength = 0;
    Attachment att;
};

struct RowStore {
    std::vector<unsigned char> buffer;
    std::vector<QByteArray> blobs;     // read ahead (Result, execute); empty for a live cursor
    std::vector<bool> blobLoaded;
    Firebird::ITransaction* tra = nullptr;  // reference held while set, for blobs read on demand
    ~RowStore();
};

std::shared_ptr<Shape> describe(Firebird::IMessageMetadata* meta, const Attachment& att);
QByteArray readBlob(const Attachment& att, Firebird::ITransaction* tra, const unsigned char* id);
void preloadBlobs(const Shape& shape, RowStore& store, Firebird::ITransaction* tra);

} // namespace kel::fb::detail
