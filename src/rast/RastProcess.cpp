/*
 * Hands out the one processor, held in a function-local static, and each thread's own scratch; a
 * namespace-scope constant creates the processor at load.
 */
#include "rast/RastProcess.h"

#include "platform/SingleInstance.h"
#include "rast/RastScratch.h"

TRastProcessor& RastProcessor() {
  static SingleInstanceHolder<TRastProcessor> holder;
  return *holder;
}

RastScratch& ThreadRastScratch() {
  thread_local RastScratch scratch;
  return scratch;
}

namespace {
[[maybe_unused]] const bool kCreatedAtLoad = (RastProcessor(), true);
}  // namespace
