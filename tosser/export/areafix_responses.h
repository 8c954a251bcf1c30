#pragma once
// The AreaFix run mode: the area manager (another program) leaves its answers as "*.res"
// files in the AreaFix directory; each becomes a netmail to the addresses it names, or an
// echomail posted into the echo area it names and sent to that area's links.
namespace qir {

struct RunContext;

// Sends and deletes every response file of fixpath (the inbound directory when none is
// configured), in directory order. A file that cannot be opened stays for the next run;
// every file read is deleted, whether or not it named an address to send to. Logs
// "Exported %u msgs from %s" for every area that took a message.
void send_areafix_responses(RunContext& ctx);

}  // namespace qir
