// relpack's package list file parser and the plan checks behind `build`: any text is
// either refused with a message or gives entries that pass or fail the checks cleanly.
#include "fuzz_support.h"
#include "tools/relpack/error.h"
#include "tools/relpack/source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Sources named by the list resolve beside it; two small files give lines something
    // to find.
    static const bool made = [] {
        std::ofstream(fuzz::Scratch() / "A.TXT") << "abc";
        std::ofstream(fuzz::Scratch() / "B.BIN") << "";
        return true;
    }();
    (void)made;
    std::filesystem::path list = fuzz::WriteInput("input.lst", data, size);
    try {
        std::vector<relpack::PlannedEntry> entries = relpack::ReadListFile(list, fuzz::Scratch() / "OUT.EXE");
        relpack::CheckPlan(entries, 1000);
        for (const relpack::PlannedEntry& e : entries)
            fuzz::Require(!e.name.empty(), "an entry without a name passed");
    } catch (const relpack::Failure& failure) {
        fuzz::Require(failure.code != 0 && failure.what()[0] != 0, "a refusal without a message");
    }
    return 0;
}
