// How many threads relpack build works with.
#include "thread_pool.h"

namespace relpack {

unsigned PoolThreads(unsigned wanted) {
    if (wanted) return wanted;
    unsigned cores = std::thread::hardware_concurrency();
    return cores ? cores : 1;
}

}  // namespace relpack
