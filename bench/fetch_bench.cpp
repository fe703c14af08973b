// SPDX-License-Identifier: GPL-3.0-or-later
// FetchText round trips against the loopback server, and the response reader
// alone, to see where the time of a retrieval goes.
#include "net/FetchText.h"
#include "net/Http1.h"
#include "support/LoopbackServer.h"
#include "support/TestPki.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace corvinel;
using namespace corvinel::test;

namespace {

// Frames the body as hexadecimal size, data and line ends per chunk, then a zero chunk. 40000
// bytes in chunks of 16384 give the sizes 4000, 4000 and 1c40. An empty body gives the zero chunk
// alone; chunk must be above zero or the loop never advances.
std::string Chunked(const std::string& body, std::size_t chunk)
{
    std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    char size[32];
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        const std::size_t n = std::min(chunk, body.size() - at);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        raw += size;
        raw.append(body, at, n);
        raw += "\r\n";
    }
    return raw + "0\r\n\r\n";
}

void FetchPlain(benchmark::State& state)
{
    const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
    LoopbackServer server;
    server.route("/", Reply{Chunked(body, 16384)});
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    for (auto _ : state)
        benchmark::DoNotOptimize(FetchText(url));
    // Counts body bytes only, without the chunk framing, unlike ReadChunkedResponse, which counts
    // the raw response.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// 2048 bytes travel as one chunk, 1 << 20 bytes as 64.
BENCHMARK(FetchPlain)->Arg(2048)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void FetchHttps(benchmark::State& state)
{
    TestCa ca("Bench CA");
    LoopbackServer server(LoopbackServer::Tls{ca.issue({.commonName = "localhost", .ipAddresses = {"127.0.0.1"}})});
    server.route("/", Ok(std::string(2048, 'x')));
    FetchOptions options;
    options.extraCaPem = {ca.certificatePem()};
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    for (auto _ : state)
        benchmark::DoNotOptimize(FetchText(url, options));
}
BENCHMARK(FetchHttps)->Unit(benchmark::kMillisecond);

void ReadChunkedResponse(benchmark::State& state)
{
    const std::string raw = Chunked(std::string(1 << 20, 'x'), static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // A new reader per pass, as each one takes in a single response.
        HttpResponseReader reader;
        // Pieces ignore chunk borders: a 64-byte chunk takes 70 bytes with its framing, so a piece
        // spans about 234 chunks and can end inside one.
        for (std::size_t at = 0; at < raw.size(); at += 16384)
            reader.feed(raw.data() + at, std::min<std::size_t>(16384, raw.size() - at));
        benchmark::DoNotOptimize(reader.takeBody().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(raw.size()));
}
BENCHMARK(ReadChunkedResponse)->Arg(64)->Arg(16384);

} // namespace
