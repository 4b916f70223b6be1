// The index's test seams: the record.
#include "index/index_seams.h"

namespace segments {

IndexSeams IndexTestSeams;

}  // namespace segments
