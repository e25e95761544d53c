// The cases of the backend contract (contract_cases.h) on the host's script front end,
// one test per case, from the same start as CHECK.EXE has on DOS.
#include "contract_cases.h"
#include "script_fixture.h"

const bool CONTRACT_LINUX_DESTINATIONS = true;

void ContractExpect(const char* name, int32_t got, int32_t want) {
    EXPECT_EQ(got, want) << name;
}

class ContractTest : public ScriptTest, public ::testing::WithParamInterface<ContractCase> {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        MakeHostDir("WORK");
        ScriptSetProgramPath("C:\\CHECK.EXE");
    }
};

TEST_P(ContractTest, Case) { GetParam().Run(); }

INSTANTIATE_TEST_SUITE_P(Backend, ContractTest,
    ::testing::ValuesIn(CONTRACT_CASES, CONTRACT_CASES + CONTRACT_CASE_COUNT),
    [](const auto& info) { return std::string(info.param.Name); });

void PrintTo(const ContractCase& c, std::ostream* out) { *out << c.Name; }
