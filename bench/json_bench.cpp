// SPDX-License-Identifier: GPL-3.0-or-later
// Our JSON reader and display text on service documents, with RapidJSON's
// DOM parse of the same bytes as the yardstick.
#include "core/Json.h"
#include "support/ServiceFixture.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace corvinel;
using namespace corvinel::test;

namespace {

// A service document as the service publishes it, with this many gateways.
std::string GatewayDocument(int gateways)
{
    std::vector<std::string> hosts;
    for (int i = 0; i < gateways; ++i)
        hosts.push_back("vpn" + std::to_string(i) + "-par.riseup.test");
    return ServiceFixture::ServiceDocument(hosts);
}

// About 5 MB: gateways that also carry numbers, escapes and non-ASCII text,
// so every path of the reader is in the mix, not only plain strings.
std::string LargeDocument()
{
    std::string body = "{\"gateways\":[\n";
    for (int i = 0; body.size() < 5'000'000; ++i) {
        const std::string n = std::to_string(i);
        body += std::string(i ? ",\n" : "") +
                "  {\"capabilities\":{\"adblock\":false,\"filter_dns\":false,"
                "\"limited\":false,\"ports\":[\"53\",\"80\",\"1194\"],\"protocols\":[\"tcp\",\"udp\"],"
                "\"transport\":[\"openvpn\"]},\"host\":\"vpn" +
                n + "-par.riseup.test\",\"ip_address\":\"198.51." + std::to_string(i / 250 % 256) + "." +
                std::to_string(i % 250) +
                "\",\"location\":\"paris\","
                "\"load\":0." +
                std::to_string(i % 997) + ",\"weight\":" + n + ",\"uptime\":" + std::to_string(i * 7919) +
                "e-3,\"note\":\"Caf\\u00e9 \\\"Seine\\\" \\/ r\xC3\xA9seau " + n + "\"}";
    }
    body += "\n],\"openvpn_configuration\":{\"auth\":\"SHA1\",\"cipher\":\"AES-256-CBC\",\"dev\":\"tun\"},"
            "\"serial\":3,\"version\":3}\n";
    return body;
}

const std::string& Document(int which)
{
    static const std::string small = GatewayDocument(300);
    static const std::string large = LargeDocument();
    return which == 0 ? small : large;
}

// Both documents, each run five times; the least time of the five is the
// figure to compare, since other work on the machine only ever adds time.
void Sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark->ComputeStatistics("min",
                                 [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

void Label(benchmark::State& state, const std::string& body)
{
    state.SetLabel(state.range(0) == 0 ? "300 gateways" : "5 MB");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
}

void JsonRead(benchmark::State& state)
{
    const std::string& body = Document(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadJsonDocument(body));
    Label(state, body);
}
BENCHMARK(JsonRead)->Apply(Sizes);

void JsonRapidJsonParse(benchmark::State& state)
{
    const std::string& body = Document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(body.data(), body.size());
        if (document.HasParseError())
            throw std::runtime_error(rapidjson::GetParseError_En(document.GetParseError()));
        benchmark::DoNotOptimize(document.MemberCount());
    }
    Label(state, body);
}
BENCHMARK(JsonRapidJsonParse)->Apply(Sizes);

void JsonDisplayText(benchmark::State& state)
{
    const std::string& body = Document(static_cast<int>(state.range(0)));
    const auto document = ReadJsonDocument(body);
    for (auto _ : state)
        benchmark::DoNotOptimize(DocumentDisplayText(*document));
    Label(state, body);
}
BENCHMARK(JsonDisplayText)->Apply(Sizes);

// What the provider and service document steps do with a body: read it, then show it.
void JsonReadAndDisplay(benchmark::State& state)
{
    const std::string& body = Document(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(DocumentDisplayText(*ReadJsonDocument(body)));
    Label(state, body);
}
BENCHMARK(JsonReadAndDisplay)->Apply(Sizes);

} // namespace
