// SPDX-License-Identifier: GPL-3.0-or-later
// corvinel-cli's command lines as the parser and --help take them, run in
// this process without the service: what is wrong with a line, what --help
// says, and what a line that is right asks for.
#include "cli/Arguments.h"
#include "cli/CliProcess.h"
#include "cli/CommandLine.h"
#include "cli/HelpText.h"
#include "corvinel-version.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace corvinel::test {
namespace {

// Nothing here gets as far as the service: its functions are left empty.
ProcessResult RunLine(const std::vector<std::string>& arguments)
{
    // Settings start at their defaults apart from the provider address. Nothing is read from the
    // environment or a file here, so a row behaves the same on every machine.
    Settings settings;
    // The address is not just filler: generate --help prints it as the default of --provider, and
    // HelpTexts compares that text in full, so changing it here means changing it there too.
    settings.providerDocumentUrl = "https://provider.test/provider.json";
    std::ostringstream out;
    std::ostringstream err;
    // The last value tells the program whether standard output is a terminal; cli_host.cpp fills
    // the same place from isatty(). With false no progress steps are named, so err holds nothing
    // but the error message.
    CommandLineContext context{settings, Services{}, out, err, false};
    const int status = RunCommandLine(arguments, context);
    // Both streams are read after RunCommandLine() has returned, in the order of ProcessResult's
    // fields: status, out, err. In-process runs can thus be checked exactly like those of a
    // separate process.
    return {status, out.str(), err.str()};
}

// Builds the whole of standard error for a wrong line. Usage("generate", "--output needs a value")
// gives "corvinel-cli generate: --output needs a value", then a second line, Try "corvinel-cli
// generate --help". An empty command leaves out the command's name in both places.
std::string Usage(const std::string& command, const std::string& what)
{
    // The parentheses around the choice are needed: + binds tighter than ?:, so without them the
    // condition would be the sum on the left instead of command.empty().
    const std::string program = "corvinel-cli" + (command.empty() ? "" : " " + command);
    return program + ": " + what + "\nTry \"" + program + " --help\".\n";
}

// Names the failing row in a test's message. The quotes keep an empty argument visible: {"show",
// ""} becomes corvinel-cli 'show' ''.
std::string Label(const std::vector<std::string>& arguments)
{
    std::string line = "corvinel-cli";
    for (const std::string& argument : arguments) {
        line += " '" + argument + "'";
    }
    return line;
}

// A wrong command line: one line saying what is wrong, one pointing to
// --help, exit status 2.
TEST(CommandLineArguments, WrongCommandLinesSayWhatIsWrong)
{
    struct Row {
        // What follows the program's name, as main() hands it over from argv + 1.
        std::vector<std::string> arguments;
        // The command whose help the hint points to. It is empty when the line fails before a
        // command is recognised, as with "frob" or a lone "--verbose".
        std::string command;
        // The exact message between the program's name and the hint, without a full stop.
        std::string what;
    };
    // Numbers are tried just outside their ranges: 0 and 65536 for a port, 3 for the fallbacks, -1
    // and 36501 for the days. The word after an option that takes a value is that value even with
    // a dash in front, so "-1" is reported as a bad number and not as an unknown option. Options
    // are judged per command: --fallbacks belongs to generate and is unknown to gateways. A bad
    // option is reported ahead of a missing FILE, as "renew --connection=" shows. Both spellings,
    // "--port 80" and "--port=53", count towards the same option.
    const Row rows[] = {
        {{}, "", "no command given"},
        {{"frob"}, "", "unknown command \"frob\""},
        {{"--frob"}, "", "unknown option \"--frob\""},
        {{"--verbose"}, "", "no command given"},
        {{"generate", "--output", "out.ovpn", "--port", "65536"},
         "generate",
         "--port must be a port number from 1 to 65535, not \"65536\""},
        {{"generate", "--output", "out.ovpn", "--port=0"},
         "generate",
         "--port must be a port number from 1 to 65535, not \"0\""},
        {{"generate", "--output", "out.ovpn", "--fallbacks", "3"},
         "generate",
         "--fallbacks must be 0, 1 or 2, not \"3\""},
        {{"gateways", "--fallbacks", "1"}, "gateways", "unknown option \"--fallbacks\""},
        {{"generate", "--output", "out.ovpn", "--proto", "sctp"},
         "generate",
         "--proto must be tcp or udp, not \"sctp\""},
        {{"generate", "--output", "out.ovpn", "--os", "bsd"},
         "generate",
         "--os must be windows, linux or macos, not \"bsd\""},
        {{"generate", "--output", "out.ovpn", "--os="}, "generate", "--os needs a value"},
        {{"generate"}, "generate", "--output FILE is missing"},
        {{"generate", "--output"}, "generate", "--output needs a value"},
        {{"generate", "--output="}, "generate", "--output needs a value"},
        {{"generate", "--output", "out.ovpn", "--port", "80", "--port=53"}, "generate", "--port is given twice"},
        {{"generate", "--output", "out.ovpn", "--latency"}, "generate", "unknown option \"--latency\""},
        {{"generate", "-o", "out.ovpn"}, "generate", "unknown option \"-o\""},
        {{"gateways", "extra"}, "gateways", "unexpected argument \"extra\""},
        {{"gateways", "--latency=yes"}, "gateways", "--latency takes no value"},
        {{"gateways", "--verbose=yes"}, "gateways", "--verbose takes no value"},
        // A flag given twice is still the one flag; a value is not.
        {{"gateways", "--latency", "--latency", "--provider"}, "gateways", "--provider needs a value"},
        {{"renew"}, "renew", "FILE is missing"},
        {{"renew", "--if-expires-within", "3"}, "renew", "FILE is missing"},
        {{"renew", "--connection="}, "renew", "--connection needs a value"},
        {{"renew", "p.ovpn", "--if-expires-within", "ten"},
         "renew",
         "--if-expires-within must be a number of days from 0 to 36500, not \"ten\""},
        {{"renew", "p.ovpn", "--if-expires-within", "-1"},
         "renew",
         "--if-expires-within must be a number of days from 0 to 36500, not \"-1\""},
        {{"renew", "p.ovpn", "--if-expires-within", "36501"},
         "renew",
         "--if-expires-within must be a number of days from 0 to 36500, not \"36501\""},
        {{"renew", "p.ovpn", "--if-expires-within", "123456"},
         "renew",
         "--if-expires-within must be a number of days from 0 to 36500, not \"123456\""},
        {{"renew", "p.ovpn", "q.ovpn"}, "renew", "unexpected argument \"q.ovpn\""},
        {{"show", "p.ovpn", "--provider", "https://example.org/"}, "show", "unknown option \"--provider\""},
        {{"show", "--latency", "p.ovpn"}, "show", "unknown option \"--latency\""},
        {{"show", ""}, "show", "FILE must not be empty"},
        {{"show", "--verbose"}, "show", "FILE is missing"},
        {{"show", "--", "-x", "--y"}, "show", "unexpected argument \"--y\""},
        {{"show", "-", "-"}, "show", "unexpected argument \"-\""},
        {{"schedule"}, "schedule", "FILE is missing"},
        {{"unschedule", "p.ovpn", "p.ovpn"}, "unschedule", "unexpected argument \"p.ovpn\""},
        {{"unschedule", "--connection", "x", "p.ovpn"}, "unschedule", "unknown option \"--connection\""},
    };
    // The checks are EXPECT and not ASSERT, so one wrong row does not hide the rows after it.
    for (const Row& row : rows) {
        const ProcessResult result = RunLine(row.arguments);
        EXPECT_EQ(result.status, 2) << Label(row.arguments);
        // Standard output stays empty on a wrong line, so a script that reads the results never
        // takes an error for one.
        EXPECT_EQ(result.out, "") << Label(row.arguments);
        // The whole stream is compared, so a second complaint about the same line would fail the
        // row as well.
        EXPECT_EQ(result.err, Usage(row.command, row.what)) << Label(row.arguments);
    }
}

// What a right command line asks for, values spelled as the program spells
// them.
TEST(CommandLineArguments, RightCommandLinesAreTakenApart)
{
    // Mixes the two ways of giving a value, "--proto=udp" and "--os MACOS", and puts --verbose
    // ahead of the command. "-out.ovpn" follows --output and so is its value, despite the dash.
    Invocation line = ParseArguments({"--verbose", "generate", "--output", "-out.ovpn", "--proto=udp", "--os", "MACOS",
                                      "--fallbacks", "2", "--port", "443", "--gateway", "fastest", "--provider",
                                      "https://other.test/provider.json"});
    // Compared with what the parser gives for a plain "generate", which also shows that a line
    // asking for help still carries its command. It is an ASSERT because the fields below mean
    // little if another command was taken.
    ASSERT_EQ(line.command, ParseArguments({"generate", "--help"}).command);
    EXPECT_TRUE(line.verbose);
    EXPECT_EQ(line.output, "-out.ovpn");
    // Matching ignores case and the result has the program's own spelling: "udp" becomes "UDP" and
    // "MACOS" becomes "macOS". The profile line "proto TCP" in the command tests has the same
    // capitals.
    EXPECT_EQ(line.proto, "UDP");
    EXPECT_EQ(line.os, "macOS");
    // The fallbacks come out as a number, while the port below stays text.
    EXPECT_EQ(line.fallbacks, 2);
    EXPECT_EQ(line.port, "443");
    EXPECT_EQ(line.gateway, "fastest");
    EXPECT_EQ(line.provider, "https://other.test/provider.json");
    // No word was left over for FILE: had "-out.ovpn" or "fastest" not been taken as a value, it
    // would have ended up here or been refused.
    EXPECT_FALSE(line.file);

    // A flag takes no value: the FILE after it stays the FILE.
    line = ParseArguments({"renew", "--verbose", "p.ovpn", "--connection", "Riseup VPN", "--if-expires-within=0"});
    // Here --verbose comes after the command; in the line above it came before. Both places count.
    EXPECT_TRUE(line.verbose);
    EXPECT_EQ(line.file, "p.ovpn");
    EXPECT_EQ(line.connection, "Riseup VPN");
    // 0 is the lowest number of days allowed and must be accepted like any other.
    EXPECT_EQ(line.expiresWithinDays, 0);

    // --connection stands in for FILE; after "--" a name is a FILE.
    line = ParseArguments({"renew", "--connection", "Riseup VPN"});
    // FILE is unset here, and yet the line is accepted; "renew" with neither FILE nor --connection
    // is refused in the table of wrong lines.
    EXPECT_FALSE(line.file);
    // The "--" ends the options, so even "--help" is a file's name after it and no help is asked
    // for.
    EXPECT_EQ(ParseArguments({"show", "--", "--help"}).file, "--help");
    // A lone "-" is a FILE too, without needing a "--" in front.
    EXPECT_EQ(ParseArguments({"show", "-"}).file, "-");

    line = ParseArguments({"gateways", "--latency"});
    EXPECT_TRUE(line.latency);
    // gateways has no --fallbacks option, so the field keeps its default, 0. The 2 from the first
    // line is gone, since each parse gives a fresh Invocation.
    EXPECT_EQ(line.fallbacks, 0);
}

// --help and --version win over anything else before a "--"; each command
// has its own help.
TEST(CommandLineArguments, HelpAndVersionWin)
{
    struct Row {
        std::vector<std::string> arguments;
        std::string out; // its beginning
    };
    // Several rows hold a mistake that would otherwise end in status 2: --port is unknown to
    // renew, and --frob to show. Help is still given, wherever it stands in the line. With both
    // --version and --help, help wins. The word after the blank line, such as "Fetches ", shows
    // that the usage is followed by the command's description. CORVINEL_VERSION is a string
    // literal that the compiler joins to its neighbours, so these rows follow the version by
    // themselves.
    const Row rows[] = {
        {{"--help"}, "Usage: corvinel-cli COMMAND [OPTIONS]\n"},
        {{"-h"}, "Usage: corvinel-cli COMMAND [OPTIONS]\n"},
        {{"--verbose", "--help"}, "Usage: corvinel-cli COMMAND [OPTIONS]\n"},
        {{"--version", "--help"}, "Usage: corvinel-cli COMMAND [OPTIONS]\n"},
        {{"gateways", "--help"}, "Usage: corvinel-cli gateways [--latency] [--provider URL]\n\nFetches "},
        {{"generate", "--version", "--help"}, "Usage: corvinel-cli generate [OPTIONS] --output FILE\n\nFetches "},
        {{"renew", "--port", "x", "-h"}, "Usage: corvinel-cli renew FILE [--connection NAME]"},
        {{"schedule", "--help"}, "Usage: corvinel-cli schedule FILE\n\nHas the system run "},
        {{"unschedule", "--help"}, "Usage: corvinel-cli unschedule FILE\n\nStops "},
        {{"show", "-h", "--frob"}, "Usage: corvinel-cli show FILE\n\nPrints "},
        {{"--version"}, "corvinel-cli " CORVINEL_VERSION "\n"},
        {{"generate", "--output", "out.ovpn", "--version"}, "corvinel-cli " CORVINEL_VERSION "\n"},
    };
    for (const Row& row : rows) {
        const ProcessResult result = RunLine(row.arguments);
        EXPECT_EQ(result.status, 0) << Label(row.arguments);
        // The actual output is added to the message because EXPECT_TRUE on starts_with() would
        // report nothing but "false".
        EXPECT_TRUE(result.out.starts_with(row.out)) << Label(row.arguments) << "\n" << result.out;
        EXPECT_EQ(result.err, "") << Label(row.arguments);
    }
}

// The overview lists every command; a command's help gives its usage, one
// line per way of writing it, and its options with their help beside or
// below them.
TEST(CommandLineArguments, HelpTexts)
{
    // Compared in full, so a change to the wording has to be made here as well. The raw string
    // ends at its own )help" mark, which lets parentheses, quotes and backslashes stand in these
    // texts unescaped.
    EXPECT_EQ(RunLine({"--help"}).out, R"help(Usage: corvinel-cli COMMAND [OPTIONS]

Makes and renews OpenVPN client profiles for the RiseupVPN service,
without a window.

Commands:
  gateways   list the service's gateways
  generate   save a new profile with a new client certificate
  renew      put a new client certificate and key into a profile
  schedule   renew a profile daily once it has 10 days or fewer left
  show       say what a profile holds
  unschedule stop renewing a profile daily

Options:
  --help     show this help; COMMAND --help shows a command's
  --version  show the program's version
  --verbose  with any command: say why the work failed, besides what failed

Exit status: 0 done or nothing to do, 1 the work failed (the reason is on
standard error, nothing was changed) or its results could not be written
to standard output, 2 the command line is wrong.
)help");
    // The two usage lines are the two forms the parser takes: a FILE with --connection optional,
    // or --connection without a FILE.
    EXPECT_EQ(RunLine({"renew", "--help"}).out,
              R"help(Usage: corvinel-cli renew FILE [--connection NAME] [--if-expires-within DAYS]
       corvinel-cli renew --connection NAME [--if-expires-within DAYS]

Fetches a new client certificate and key and puts them in place of those in
the profile FILE, which keeps its encoding, line ends, owner, group, mode and
extended attributes and is replaced at once. Prints the old and the new
certificate's expiry. A second renewal of the same file meanwhile waits 3
seconds, then gives up; a file changed meanwhile is left as it is.

Then the NetworkManager connections imported from FILE (those whose cert
file holds the certificate FILE held) get the new certificate and key in
their cert and key files, which keep their owner and mode. A connection
that cannot be renewed is named with the reason and makes the exit status 1.
Without FILE, --connection renews that connection alone, trusting the CA
in its ca file.

On Windows, OpenVPN GUI's copies of FILE are renewed too: the profiles in
%USERPROFILE%\OpenVPN\config and in the folder of OpenVPN GUI's setting
config_dir, sub-folders included, whose <cert> block holds the certificate
FILE held. Each keeps its encoding and line ends; one that cannot be renewed
is named with the reason and makes the exit status 1.

Options:
  --connection NAME   the NetworkManager connection (its name or UUID) to
                      renew instead of looking for those imported from FILE
  --if-expires-within DAYS
                      renew only when the certificate has DAYS days left or
                      fewer; otherwise say so and change nothing
  --help              show this help
)help");
    // The default shown for --provider comes from the settings RunLine() made, so this also checks
    // that the help names the address in use and not a fixed one.
    EXPECT_EQ(RunLine({"generate", "--help"}).out, R"help(Usage: corvinel-cli generate [OPTIONS] --output FILE

Fetches the provider document, the CA certificate, the VPN capabilities and a
new client certificate, and saves the profile for the chosen gateway, port,
protocol and system to FILE: without fallbacks, the bytes the window's
Download saves for the same choices. The file is replaced at once; a new one
is readable by its owner only.

Options:
  --gateway HOST      a host that "corvinel-cli gateways" lists with OpenVPN,
                      or "fastest" for the lowest connect time on the port
                      its profile takes (default: the first listed that
                      offers OpenVPN)
  --port PORT         one of the gateway's OpenVPN ports (default: 1194, 80
                      or 53, the first the gateway offers, else its first)
  --proto PROTO       tcp or udp, as the gateway offers (default: tcp if it
                      does)
  --os SYSTEM         windows, linux or macos (default windows); linux adds
                      the lines that run update-resolv-conf, windows the
                      line that keeps DNS inside the tunnel
  --fallbacks N       0 to 2 (default 0): add up to N other gateways with the
                      same port and protocol as further remotes, nearest
                      first, tried in turn when a gateway does not answer
                      within 10 seconds; the gateway's name is then not
                      checked, only that its certificate is the service's
  --output FILE       where to save the profile (required)
  --provider URL      another provider document of the same kind of service
                      (default https://provider.test/provider.json)
  --help              show this help
)help");

    // Every line of every help fits a terminal of 80 columns.
    std::vector<std::string> helps{RunLine({"--help"}).out};
    // Goes through the command table rather than a list of names, so a command added later has its
    // help measured without a change here.
    for (const Command* command : CommandTable()) {
        helps.push_back(RunLine({std::string(command->name), "--help"}).out);
    }
    for (const std::string& help : helps) {
        std::istringstream lines(help);
        for (std::string line; std::getline(lines, line);) {
            // getline() has dropped the line end, so at most 79 bytes of text pass. size() counts
            // bytes: a character outside ASCII would count more than once.
            EXPECT_LT(line.size(), 80u) << line;
        }
    }
}

// The man page's synopsis, made from the same commands, is troff that
// groff renders without a warning.
TEST(CommandLineArguments, ManPageSynopsisRendersWithoutWarnings)
{
    const std::string synopsis = ManSynopsis();
    for (const Command* command : CommandTable()) {
        // The line end after the name makes the match exact; without it a command would also be
        // found in a longer name that begins the same way.
        EXPECT_NE(synopsis.find(".B corvinel-cli " + std::string(command->name) + "\n"), std::string::npos)
            << command->name;
    }
    // Renders as [--provider URL]: .RB sets the bracket in roman and the option in bold, .IR the
    // value in italics and the closing bracket in roman. The C++ "\\-" is troff's \-, a real minus
    // sign that can be copied into a shell, where a plain - may come out as a hyphen.
    EXPECT_NE(synopsis.find(".RB [ \\-\\-provider\n.IR URL ]\n"), std::string::npos) << synopsis;
    // A choice of fixed words is set in bold, with roman bars between them: [--proto tcp|udp].
    // Words to be typed as they stand are thus told apart from placeholders like URL.
    EXPECT_NE(synopsis.find(".RB [ \\-\\-proto\n.BR tcp | udp ]\n"), std::string::npos) << synopsis;
    // --output is required, so it has no brackets. The .br ends the output line there, so what
    // follows starts on a new one.
    EXPECT_NE(synopsis.find(".B \\-\\-output\n.I FILE\n.br\n"), std::string::npos) << synopsis;
    // The macro is an empty string when no groff was found. The check comes after the searches
    // above, so those still run on such a machine and just the rendering is skipped.
    if (std::string(CORVINEL_GROFF).empty()) {
        GTEST_SKIP() << "no groff here";
    }
    // -ww turns on all of groff's warnings and -z suppresses the formatted page, so the run yields
    // diagnostics alone. It is given the man page's file, not the synopsis string above.
    const ProcessResult rendered = RunProcess(CORVINEL_GROFF, {"-man", "-Tutf8", "-ww", "-z", CORVINEL_CLI_MAN_PAGE});
    EXPECT_EQ(rendered.status, 0);
    // The status is not enough: groff can warn and still exit with 0, so standard error has to be
    // empty too.
    EXPECT_EQ(rendered.err, "");
}

} // namespace
} // namespace corvinel::test
