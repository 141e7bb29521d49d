// Prints the column header of the benchmark table.
#include "bench/BenchTable.h"

#include <cstdio>

int main()
{
    std::puts(vantle::bench::Table::header().c_str());
    return 0;
}
