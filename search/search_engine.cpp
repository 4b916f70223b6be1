// TEMPORARY stub: the search engine lands with the search work.
#include "search/search_engine.h"

namespace search {

uint8_t SearchFile(int32_t&, int32_t&, int32_t&, int32_t, const shell::ShortText&, uint8_t, int8_t) {
  return kNotFound;
}

}  // namespace search
