#pragma once

#include "net/FtpConnection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

// The server field of the site manager and the quick-connect bar, as typed
// or as a profile holds it.

// A port typed by the user: a whole number from 1 to 65535 (blanks around it
// allowed), otherwise nullopt.
std::optional<std::uint16_t> ParsePort(std::string_view text);

// What the server field of the site manager or the quick-connect bar holds.
struct ServerField {
    // From a leading "ftp://", "ftps://" or "sftp://" (any case).
    std::optional<FtpProtocol> protocol;
    // Without scheme, user, port, brackets or path; without a scheme, what
    // follows the user information as typed (trimmed).
    std::string host;
    // Only from an address with a scheme: "ftps://host:990".
    std::optional<std::uint16_t> port;
    // "sftp://user:password@host" or "user:password@host": kept out of the
    // host, so neither reaches the log. The password ends at the last '@'.
    std::optional<std::string> user;
    std::optional<std::string> password;
    // False when a scheme is followed by no usable host (nothing, a port that
    // is not 1 to 65535, an unclosed "[").
    bool valid = true;
};

// Parses the server field: "sftp://[::1]:2222/www" gives SFTP, "::1", 2222.
// Text without a scheme is a host as typed, trimmed, after any user
// information.
ServerField ParseServerField(std::string_view text);

// The address with the password of "[scheme://]user:password@host" taken
// out, for a profile saved without its password; other text as it is.
std::string AddressWithoutPassword(std::string_view text);

// The port field's new text after the protocol choice changed: the new
// protocol's default when the field is empty or holds the old one's default;
// nullopt when the user typed a port of their own, which stays.
std::optional<std::string> PortAfterProtocolChange(FtpProtocol from, FtpProtocol to,
                                                   std::string_view portText);

}  // namespace quill
