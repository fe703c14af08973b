#include "cli/HelpText.h"

namespace corvinel {

std::string HelpText(Command command, const Settings& settings)
{
    const std::string provider = "  --provider URL      another provider document of the same kind of service\n"
                                 "                      (default " + settings.providerDocumentUrl + ")\n";
    switch (command) {
    case Command::None:
        return "Usage: corvinel-cli COMMAND [OPTIONS]\n"
               "\n"
               "Makes and renews OpenVPN client profiles for the RiseupVPN service,\n"
               "without a window.\n"
               "\n"
               "Commands:\n"
               "  gateways   list the service's gateways\n"
               "  generate   save a new profile with a new client certificate\n"
               "  renew      put a new client certificate and key into a profile\n"
               "  schedule   renew a profile daily once it has 10 days or fewer left\n"
               "  show       say what a profile holds\n"
               "  unschedule stop renewing a profile daily\n"
               "\n"
               "Options:\n"
               "  --help     show this help; COMMAND --help shows a command's\n"
               "  --version  show the program's version\n"
               "  --verbose  with any command: say why the work failed, besides what failed\n"
               "\n"
               "Exit status: 0 done or nothing to do, 1 the work failed (the reason is on\n"
               "standard error, nothing was changed) or its results could not be written\n"
               "to standard output, 2 the command line is wrong.\n";
    case Command::Gateways:
        return "Usage: corvinel-cli gateways [--latency] [--provider URL]\n"
               "\n"
               "Fetches the provider document, the CA certificate and the VPN capabilities,\n"
               "and prints one line per gateway: host, location, OpenVPN protocols, OpenVPN\n"
               "ports, transports, separated by tabs. A gateway whose transports leave out\n"
               "openvpn has empty protocols and ports: no profile can be made for it.\n"
               "\n"
               "Options:\n"
               "  --latency           add the time a TCP connection to the gateway's first\n"
               "                      OpenVPN port takes, eight measured at a time and each\n"
               "                      given up after 2 seconds; fastest first, \"unreachable\"\n"
               "                      and \"not measured\" (no OpenVPN) last\n"
               + provider +
               "  --help              show this help\n";
    case Command::Generate:
        return "Usage: corvinel-cli generate [OPTIONS] --output FILE\n"
               "\n"
               "Fetches the provider document, the CA certificate, the VPN capabilities and a\n"
               "new client certificate, and saves the profile for the chosen gateway, port,\n"
               "protocol and system to FILE: the same bytes the window's Download saves. The\n"
               "file is replaced at once; a new one is readable by its owner only.\n"
               "\n"
               "Options:\n"
               "  --gateway HOST      a host that \"corvinel-cli gateways\" lists with OpenVPN,\n"
               "                      or \"fastest\" for the lowest connect time (default: the\n"
               "                      first listed that offers OpenVPN)\n"
               "  --port PORT         53, 80 or 1194 (default 1194)\n"
               "  --proto PROTO       tcp or udp (default tcp)\n"
               "  --os SYSTEM         windows, linux or macos (default windows); linux adds\n"
               "                      the lines that run update-resolv-conf\n"
               "  --output FILE       where to save the profile (required)\n"
               + provider +
               "  --help              show this help\n";
    case Command::Renew:
        return "Usage: corvinel-cli renew FILE [--connection NAME] [--if-expires-within DAYS]\n"
               "       corvinel-cli renew --connection NAME [--if-expires-within DAYS]\n"
               "\n"
               "Fetches a new client certificate and key and puts them in place of those in\n"
               "the profile FILE, which keeps its encoding, line ends, owner, group, mode and\n"
               "extended attributes and is replaced at once. Prints the old and the new\n"
               "certificate's expiry. A second renewal of the same file meanwhile waits 3\n"
               "seconds, then gives up; a file changed meanwhile is left as it is.\n"
               "\n"
               "Then the NetworkManager connections imported from FILE (those whose cert\n"
               "file holds the certificate FILE held) get the new certificate and key in\n"
               "their cert and key files, which keep their owner and mode. A connection\n"
               "that cannot be renewed is named with the reason and makes the exit status 1.\n"
               "Without FILE, --connection renews that connection alone, trusting the CA\n"
               "in its ca file.\n"
               "\n"
               "On Windows, OpenVPN GUI's copies of FILE are renewed too: the profiles in\n"
               "%USERPROFILE%\\OpenVPN\\config and in the folder of OpenVPN GUI's setting\n"
               "config_dir, sub-folders included, whose <cert> block holds the certificate\n"
               "FILE held. Each keeps its encoding and line ends; one that cannot be renewed\n"
               "is named with the reason and makes the exit status 1.\n"
               "\n"
               "Options:\n"
               "  --connection NAME   the NetworkManager connection (its name or UUID) to\n"
               "                      renew instead of looking for those imported from FILE\n"
               "  --if-expires-within DAYS\n"
               "                      renew only when the certificate has DAYS days left or\n"
               "                      fewer; otherwise say so and change nothing\n"
               "  --help              show this help\n";
    case Command::Schedule:
        return "Usage: corvinel-cli schedule FILE\n"
               "\n"
               "Has the system run \"corvinel-cli renew FILE --if-expires-within 10\" every\n"
               "day for this user, and as soon as it can after a day the computer was off.\n"
               "FILE must be a profile that renew takes; its path is made absolute first.\n"
               "On Linux it enables and starts the user manager's timer\n"
               "corvinel-renew@PATH.timer (PATH escaped as systemd-escape --path does) with\n"
               "systemctl --user; on Windows it registers the task \"Corvinel\\Renew HASH\"\n"
               "in the Task Scheduler with schtasks, without administrator rights.\n"
               "Scheduling a file again changes nothing. Exit status 1 when FILE cannot be\n"
               "read or is no profile to renew (nothing is registered then), or when\n"
               "systemctl or schtasks refuses (its message on standard error).\n"
               "\n"
               "Options:\n"
               "  --help              show this help\n";
    case Command::Unschedule:
        return "Usage: corvinel-cli unschedule FILE\n"
               "\n"
               "Stops the daily renewal that \"corvinel-cli schedule FILE\" set up: disables\n"
               "and stops the timer on Linux, deletes the task on Windows. FILE itself may\n"
               "be gone. Exit status 1 when systemctl or schtasks refuses (its message on\n"
               "standard error).\n"
               "\n"
               "Options:\n"
               "  --help              show this help\n";
    case Command::Show:
        return "Usage: corvinel-cli show FILE\n"
               "\n"
               "Prints what the profile FILE holds: remote host, port and protocol, its\n"
               "client certificate's subject, validity and days left, and whether it runs\n"
               "update-resolv-conf (the Linux DNS lines).\n"
               "\n"
               "Options:\n"
               "  --help              show this help\n";
    }
    return {};
}

} // namespace corvinel
