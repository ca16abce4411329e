// The public trace reader: traces and external instrument values of an opened directory, and the
// errors of a reader without a cluster.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PellarinRaw.h"
#include "PellarinRawTraceReader.h"

using namespace Corlane::Lib::PellarinRaw;

namespace {

std::string thrownMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const PellarinRawException& e) {
        return e.what();
    }
    return "<no throw>";
}

TEST(TraceReader, WithoutAClusterEveryOperationReportsAnInvalidRawDataFile) {
    PellarinRawReader empty;
    const PellarinRawTraceReader traces(empty);
    std::vector<float> times{1.0f};
    std::vector<float> values{2.0f};
    bool a = true, b = true, c = true;
    const std::vector<std::function<void()>> calls = {
        [&] { traces.GetTraceCount(); },
        [&] { traces.GetTraceName(0); },
        [&] { traces.GetTraceLabel(0); },
        [&] { traces.GetTraceKind(0); },
        [&] { traces.GetTraceFlags(0, a, b, c); },
        [&] { traces.GetTraceScale(0); },
        [&] { traces.ReadTrace(0, times, values); },
        [&] { traces.GetLteff(0); },
        [&] { traces.GetVeff(0); },
        [&] { traces.GetResolution(0); },
        [&] { traces.GetNpMultiplier(0); },
        [&] { traces.GetTdcGHz(); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(thrownMessage(calls[i]), "Invalid Raw Data File") << "operation " << i;
    }
    EXPECT_EQ(times, std::vector<float>{1.0f});
    EXPECT_EQ(values, std::vector<float>{2.0f});
    EXPECT_TRUE(a && b && c);
}

}  // namespace
