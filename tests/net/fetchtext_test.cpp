// SPDX-License-Identifier: GPL-3.0-or-later
// FetchText against real servers on loopback, one data file per case in
// tests/data/http (format described in tests/data/http/README).
#include "net/FetchText.h"

#include "core/Failure.h"
#include "support/LoopbackServer.h"
#include "support/Platform.h"
#include "support/Ports.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace corvinel;
using namespace corvinel::test;

namespace {

// The header value the service must see, written out here so a slip in the
// program's constant shows up in every request head compared.
const std::string UserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
    "Safari/537.36";

// One parsed data file. ReadCase fills it, RunCase reads server and request to set up and make the
// call, and the test body compares the Outcome with verify, head and body.
struct Case {
    std::string file;
    std::map<std::string, std::string> info, server, request, verify;
    std::string reply, endless, head, body;
    // These record that a section was present, because an empty [reply] must still start a server
    // and an empty text alone could not tell the two apart.
    bool hasReply = false, hasHead = false;
};

// googletest finds this by argument lookup and prints the file name for a parameter instead of a
// dump of its bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.file;
}

// Raw sections: the file's own line breaks count for nothing; \r \n \t \\ \xHH give bytes.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

Case ReadCase(const std::filesystem::path& path)
{
    Case c;
    c.file = path.filename().string();
    std::ifstream in(path, std::ios::binary);
    std::string line, section;
    while (std::getline(in, line)) {
        // A section header needs at least one character between the brackets, so "[]" is read as
        // ordinary content. The last header seen decides where the following lines go.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            c.hasReply |= section == "reply";
            c.hasHead |= section == "verify-head";
            continue;
        }
        // In the raw sections every line is content, so blank lines add nothing and a leading # is
        // a byte of the text. Comments exist only among the key lines handled in the last branch.
        if (section == "reply")
            c.reply += Unescape(line);
        else if (section == "endless")
            c.endless += Unescape(line);
        else if (section == "verify-head")
            c.head += Unescape(line);
        else if (section == "verify-body")
            c.body += Unescape(line);
        else if (!line.empty() && line[0] != '#') {
            const std::size_t colon = line.find(':');
            std::string value = colon + 1 < line.size() ? line.substr(colon + 1) : std::string();
            // Drops the blanks after the colon. For a value of nothing but blanks the search gives
            // npos, and the minimum turns that into the full length, leaving an empty value.
            value.erase(0, std::min(value.find_first_not_of(' '), value.size()));
            // Key lines under any other section name, or ahead of the first header, end up in
            // verify. A repeated key keeps its last value.
            std::map<std::string, std::string>* keys = section == "info"      ? &c.info
                                                       : section == "server"  ? &c.server
                                                       : section == "request" ? &c.request
                                                                              : &c.verify;
            (*keys)[line.substr(0, colon)] = value;
        }
    }
    return c;
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const auto& entry : std::filesystem::directory_iterator(CORVINEL_TEST_DATA_DIR "/http"))
        if (entry.path().extension() == ".case")
            cases.push_back(ReadCase(entry.path()));
    // The directory iterator promises no order, so sorting by file name gives the tests the same
    // sequence on each machine.
    std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.file < b.file; });
    return cases;
}

std::string Replace(std::string text, const std::map<std::string, std::string>& vars)
{
    // The search goes on behind the inserted value, so a value that contains its own name cannot
    // loop forever. Names are applied in map order, and text put in for an earlier name is still
    // searched for the later ones.
    for (const auto& [name, value] : vars)
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    return text;
}

const TestCa& Ca()
{
    // Made on first use and shared from then on, so the server certificates and the CA given to
    // the client through extra-ca belong together.
    static const TestCa ca("Corvinel Test CA");
    return ca;
}

// Server certificates by kind, made once per run.
KeyPair ServerCertificate(const std::string& kind)
{
    // Each kind differs from a good certificate in one respect, so a refusal can be put down to
    // that respect. A kind not named below gets the good certificate for localhost and both
    // loopback addresses.
    static std::map<std::string, KeyPair> made;
    if (!made.count(kind)) {
        IssueOptions o{.commonName = "localhost", .dnsNames = {"localhost"}, .ipAddresses = {"127.0.0.1", "::1"}};
        if (kind == "wrong-host")
            o = IssueOptions{
                .commonName = "elsewhere.test", .dnsNames = {"elsewhere.test"}, .ipAddresses = {"127.0.0.2"}};
        if (kind == "expired") {
            // Valid from 30 days ago until one day ago, measured from the time of issue.
            o.notBeforeOffsetSeconds = -30L * 86400;
            o.notAfterOffsetSeconds = -86400;
        }
        // Same names and dates as the good certificate, but signed by a CA that no case hands to
        // the client.
        if (kind == "untrusted") {
            static const TestCa other("Some Other CA");
            made[kind] = other.issue(o);
        } else {
            made[kind] = Ca().issue(o);
        }
    }
    return made[kind];
}

// What one run gave, in plain values so that RunIsolated can pass it on as text. An empty message
// stands for success, so body has meaning only then.
struct Outcome {
    std::string host; // what %HOST and %PORT stood for
    std::string port;
    std::string message; // empty on success
    std::string cause;   // the failure's cause
    std::string kind;    // "server-not-trusted" or "other"
    std::string body;
    std::vector<std::string> heads;
    std::size_t connections = 0;
    long elapsedMs = 0;
    long peakGrowthKb = 0; // of the process's resident memory during the call
};

// Sets up the server and ports the case asks for, makes one FetchText call and collects what both
// sides saw. It checks nothing itself, because it may run inside RunInOwnNetwork; the expectations
// are in the test body.
Outcome RunCase(const Case& c)
{
    const std::string bind = c.server.count("bind") ? c.server.at("bind") : "127.0.0.1";
    std::map<std::string, std::string> vars{{"%UA", UserAgent},
                                            {"%HOST", bind.find(':') != std::string::npos ? "[" + bind + "]" : bind}};
    std::unique_ptr<LoopbackServer> server;
    if (c.hasReply) {
        std::optional<LoopbackServer::Tls> tls;
        if (c.server.count("tls"))
            tls = LoopbackServer::Tls{ServerCertificate(c.server.at("tls"))};
        const auto port = static_cast<std::uint16_t>(c.server.count("port") ? std::stoi(c.server.at("port")) : 0);
        server = std::make_unique<LoopbackServer>(tls, bind, port);
        // The port is known once the server exists, and it has to be in vars before the reply is
        // built, since a reply may name %PORT, for instance in a redirect to the same server.
        vars["%PORT"] = std::to_string(server->port());
        Reply reply{Replace(c.reply, vars)};
        reply.endless = c.endless;
        if (c.server.count("delay-ms"))
            reply.delayMs = std::stoi(c.server.at("delay-ms"));
        // "head" means right behind the blank line that ends the head: for "HTTP/1.1 200
        // OK\r\n\r\n" the match is at 15 and the stall comes after 19 bytes. It is searched in the
        // text after replacement, so it counts the bytes really sent.
        if (c.server.count("stall-after")) {
            const std::string& after = c.server.at("stall-after");
            reply.stallAfterBytes =
                after == "head" ? static_cast<int>(reply.raw.find("\r\n\r\n") + 4) : std::stoi(after);
        }
        if (c.server.count("stall"))
            reply.after = Reply::After::Stall;
        if (c.server.count("trickle-ms"))
            reply.trickleMs = std::stoi(c.server.at("trickle-ms"));
        // The closing TLS message is on by default; only the exact value "no" turns it off.
        reply.closeNotify = !(c.server.count("close-notify") && c.server.at("close-notify") == "no");
        server->route(c.server.count("target") ? c.server.at("target") : "/", reply);
    }
    // Declared at function level so that the ports are held until the fetch is over. Inside the
    // branches below they would be released before the call.
    std::optional<ClosedPort> closed, proxyPort;
    std::optional<FullPort> full;
    const std::string& rawUrl = c.request.count("url") ? c.request.at("url") : "";
    // %PORT is set as well, so expected messages can use the same name whichever kind of port the
    // URL asked for.
    if (rawUrl.find("%CLOSEDPORT") != std::string::npos)
        vars["%CLOSEDPORT"] = vars["%PORT"] = std::to_string(closed.emplace().port);
    if (rawUrl.find("%FULLPORT") != std::string::npos)
        vars["%FULLPORT"] = vars["%PORT"] = std::to_string(full.emplace().bound.port);

    FetchOptions options;
    const std::string trust = c.request.count("extra-ca") ? c.request.at("extra-ca") : "";
    // The CA comes second, after a text that is no certificate, so a case that expects success
    // also shows that the first entry does not spoil the rest.
    if (trust == "pem")
        options.extraCaPem = {"not a certificate", Ca().certificatePem()};
    if (trust == "file") {
        // The process id in the name keeps test processes running side by side from overwriting or
        // removing each other's file.
        options.extraCaFile = testing::TempDir() + "corvinel-extra-ca-" + ProcessIdText() + ".pem";
        WriteFile(options.extraCaFile, Ca().certificatePem());
    }
    if (trust == "missing-file") {
        // The CA is trusted through the PEM texts, so only the bad file can fail the request.
        options.extraCaPem = {Ca().certificatePem()};
        options.extraCaFile = testing::TempDir() + "corvinel-no-such-ca.pem";
    }
    if (c.request.count("read-timeout-ms"))
        options.readTimeout = std::chrono::milliseconds(std::stoi(c.request.at("read-timeout-ms")));
    if (c.request.count("request-timeout-ms"))
        options.requestTimeout = std::chrono::milliseconds(std::stoi(c.request.at("request-timeout-ms")));
    if (c.request.count("connect-timeout-ms"))
        options.connectTimeout = std::chrono::milliseconds(std::stoi(c.request.at("connect-timeout-ms")));
    if (c.request.count("proxy-env")) {
        // A proxy that would refuse everything: reaching the server proves it was ignored.
        const std::string proxy = "http://127.0.0.1:" + std::to_string(proxyPort.emplace().port);
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            SetEnvironment(name, proxy);
    }

    Outcome out;
    out.host = vars["%HOST"];
    out.port = vars["%PORT"];
    const long peakBefore = PeakResidentKb();
    const auto start = std::chrono::steady_clock::now();
    try {
        // The url is a key line and was not unescaped on reading, so it happens here. Doing it
        // before Replace means that backslashes in replaced values are left alone.
        out.body = FetchText(Replace(Unescape(rawUrl), vars), options);
    } catch (const Failure& failure) {
        out.message = failure.what();
        out.cause = failure.cause();
        out.kind = failure.kind() == FailureKind::ServerNotTrusted ? "server-not-trusted" : "other";
        if (out.message.empty())
            out.message = "(empty message)";
    }
    out.elapsedMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    out.peakGrowthKb = PeakResidentKb() - peakBefore;
    // Cleared after each case, whether or not it set them, so that no proxy reaches the next case
    // in this process.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        UnsetEnvironment(name);
    if (trust == "file")
        std::filesystem::remove(options.extraCaFile);
    if (server) {
        // The heads and the connection count are read after stop(), not while the server is still
        // running.
        server->stop();
        out.heads = server->requestHeads();
        out.connections = server->connectionCount();
    }
    return out;
}

// Runs the case with a private loopback of its own (see RunInOwnNetwork);
// nullopt, with the reason in *whyNot, where there is none.
std::optional<Outcome> RunIsolated(const Case& c, std::string* whyNot)
{
    // The outcome has to come back as one string of bytes. Each field is written as its length, a
    // blank and its text, for example "5 other", so bodies and heads may hold blanks, line breaks
    // or any other byte. The order of the put calls must match the get calls below.
    const std::optional<std::string> bytes = RunInOwnNetwork(
        [&c] {
            const Outcome o = RunCase(c);
            std::ostringstream out;
            auto put = [&](const std::string& text) { out << text.size() << ' ' << text; };
            put(o.host);
            put(o.port);
            put(o.message);
            put(o.cause);
            put(o.kind);
            put(o.body);
            put(std::to_string(o.connections));
            put(std::to_string(o.elapsedMs));
            for (const std::string& head : o.heads)
                put(head);
            return out.str();
        },
        whyNot);
    if (!bytes)
        return std::nullopt;
    std::istringstream in(*bytes);
    auto get = [&] {
        std::size_t size = 0;
        in >> size;
        // Skips the one blank that ends the length. The text is then read by count, because >>
        // would stop at the first white space inside it.
        in.get();
        std::string text(size, '\0');
        in.read(text.data(), static_cast<std::streamsize>(size));
        return text;
    };
    Outcome o;
    o.host = get();
    o.port = get();
    o.message = get();
    o.cause = get();
    o.kind = get();
    o.body = get();
    o.connections = std::stoul(get());
    o.elapsedMs = std::stol(get());
    // The heads are written last and without a count, so whatever remains belongs to them. A new
    // field must go before this loop.
    while (in.peek() != EOF)
        o.heads.push_back(get());
    return o;
}

class HttpCase : public testing::TestWithParam<Case> {};

TEST_P(HttpCase, Run)
{
    const Case& c = GetParam();
    SCOPED_TRACE(c.file + ": " + (c.info.count("name") ? c.info.at("name") : ""));
    Outcome out;
    // The presence of the key decides, not its value. Where a private network is not to be had,
    // the test is skipped with the reason rather than failed.
    if (c.request.count("network")) {
        std::string whyNot;
        std::optional<Outcome> isolated = RunIsolated(c, &whyNot);
        if (!isolated)
            GTEST_SKIP() << whyNot;
        out = *isolated;
    } else {
        out = RunCase(c);
    }

    // Ports can differ from run to run, so the expected texts are filled with what this run used,
    // taken from the outcome.
    const std::map<std::string, std::string> vars{
        {"%HOST", out.host}, {"%PORT", out.port}, {"%UA", UserAgent}, {"%NOFILE", NoSuchFileText()}};
    // A case without a message expects success: the comparison with the empty text then fails on
    // any failure and shows its message.
    const std::string expected = c.verify.count("message") ? Replace(c.verify.at("message"), vars) : "";
    EXPECT_EQ(out.message, expected);
    // The cause need only contain the expected part.
    if (c.verify.count("cause")) {
        const std::string cause = Replace(c.verify.at("cause"), vars);
        EXPECT_NE(out.cause.find(cause), std::string::npos) << "cause: " << out.cause << "\nexpected in it: " << cause;
    }
    // The body counts only for a success and the kind only for a failure, where "other" is assumed
    // unless the case says differently.
    if (expected.empty()) {
        EXPECT_EQ(out.body, c.body);
    } else {
        EXPECT_EQ(out.kind, c.verify.count("kind") ? c.verify.at("kind") : "other");
    }
    if (c.hasHead) {
        // Stops the test here if no request arrived, since heads[0] would not exist.
        ASSERT_FALSE(out.heads.empty());
        EXPECT_EQ(out.heads[0], Replace(c.head, vars));
    }
    if (c.verify.count("requests")) {
        EXPECT_EQ(out.heads.size(), std::stoul(c.verify.at("requests")));
    }
    if (c.verify.count("connections")) {
        EXPECT_EQ(out.connections, std::stoul(c.verify.at("connections")));
    }
    if (c.verify.count("min-ms")) {
        EXPECT_GE(out.elapsedMs, std::stol(c.verify.at("min-ms")));
    }
    if (c.verify.count("max-ms")) {
        EXPECT_LE(out.elapsedMs, std::stol(c.verify.at("max-ms")));
    }
    if (c.verify.count("max-memory-mb")) {
        EXPECT_LE(out.peakGrowthKb, std::stol(c.verify.at("max-memory-mb")) * 1024);
    }
}

// googletest allows only letters, digits and underscores in these names, so "a-b.case" becomes
// "a_b". Names must also be unique: files that differ only in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Data, HttpCase, testing::ValuesIn(AllCases()), [](const auto& info) {
    std::string name = info.param.file.substr(0, info.param.file.rfind('.'));
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // have.
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
});

} // namespace
