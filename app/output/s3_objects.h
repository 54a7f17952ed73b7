// The store of objects named s3://BUCKET/KEY. A file is a multipart upload
// fed as the writer appends; the object appears only when its commit
// completes the upload, after the footer, so that until then nothing is
// visible under the key, whether the copy is atomic or not. A file dropped
// before its commit aborts its upload, which removes the parts sent so far.
//
// A process killed by a signal cannot abort its uploads: their parts stay in
// the store (invisible, but billed) until a later run that creates the same
// object aborts every upload left in progress under that exact key, or the
// bucket's lifecycle rule for incomplete uploads removes them.
#pragma once

#include <cstddef>

#include "app/output/target_store.h"

namespace rowhaul::app {

// Sets the starting size of the parts of every later upload (--s3-part-size).
void SetS3PartSize(size_t part_size);

TargetStore& S3Objects();

}  // namespace rowhaul::app
