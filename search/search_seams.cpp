// The search's test seams: the record.
#include "search/search_seams.h"

namespace search {

SearchSeams SearchTestSeams;

}  // namespace search
