#pragma once
// FD mode: the file-attach message that makes the mailer send an archive, a stored
// message (*.MSG) in the message directory.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "common/ftn_address.h"
#include "platform/shared_file.h"

namespace yarp {

struct AttachMessage {
    ftn::FtnAddress own_address;
    ftn::FtnAddress attach_to;
    char flavour = 'H';
    std::string archive_path;  // the subject, cut to 71 characters
    std::tm local_time{};      // the date text
    std::uint32_t serial = 0;  // the MSGID serial: seconds since 1970
};

// The whole file: the 190-byte header (from "Attach Message" to "Mail Processor",
// attributes Local, Kill/sent and File attached, zones and points 0), then the kludge
// lines MSGID, MSGTO, FLAGS, FMPT and TOPT for points, INTL between zones, and PID, each
// ended by CR; no NUL after the last.
std::string attach_message_bytes(const AttachMessage& m);

// "Jan" ... "Dec" for tm_mon 0-11 (January for anything else), as the date text and the
// log line write the month.
const char* month_abbreviation(int tm_mon);

// The flags word of the FLAGS line for a flavour: " HLD", " CRA", " NRM", " DIR" or "".
const char* flavour_flag(char flavour);

// Creates the first "%u.msg" from 1 up that no entry of `directory` has, in any case, and
// returns it open, its name in `path`. A number whose file another program has made since
// the directory was read is passed by and its file left as it is. Nothing when every
// number is taken or the file cannot be made (`path` then names the last one tried, or
// the directory).
std::unique_ptr<platform::SharedFile> create_message_file(const std::string& directory, std::string& path);

// Whether a message of `directory` is an attach message of ours for the archive: from
// "Attach Message", its subject the archive's path as attach_message_bytes cuts it.
bool attach_message_exists(const std::string& directory, const std::string& archive_path);

}  // namespace yarp
