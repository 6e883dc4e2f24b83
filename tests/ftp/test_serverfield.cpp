#include "ftp/ServerField.h"

#include <gtest/gtest.h>

using namespace quill;

namespace {

TEST(ServerField, Port) {
    EXPECT_EQ(ParsePort("21"), 21);
    EXPECT_EQ(ParsePort(" 65535 "), 65535);
    EXPECT_EQ(ParsePort("1"), 1);
    for (const char* bad : {"", "0", "65536", "-21", "+21", "21a", "2 1", "99999999999", "0x15"}) {
        EXPECT_FALSE(ParsePort(bad)) << bad;
    }
}

TEST(ServerField, HostPortUserAndPassword) {
    using P = FtpProtocol;
    struct Case {
        const char* text;
        std::optional<P> protocol;
        const char* host;
        std::optional<std::uint16_t> port = {};
        bool valid = true;
        std::optional<std::string> user = {};
        std::optional<std::string> password = {};
    };
    const Case cases[] = {
        // Without a scheme: the host as typed, trimmed.
        {"ftp.example.test", {}, "ftp.example.test"},
        {" \tftp.example.test  ", {}, "ftp.example.test"},
        {"ftp.example.test:2121/www", {}, "ftp.example.test:2121/www"},
        {"http://ftp.example.test", {}, "http://ftp.example.test"},
        {"", {}, ""},
        {"ftp://ftp.example.test", P::Ftp, "ftp.example.test"},
        {"FTPS://Ftp.Example.Test/", P::Ftps, "Ftp.Example.Test"},
        {"Sftp://ftp.example.test:2222/home/u/", P::Sftp, "ftp.example.test", 2222},
        {"ftps://ftp.example.test:990?x#y", P::Ftps, "ftp.example.test", 990},
        {"ftp://ftp.example.test:", P::Ftp, "ftp.example.test"},
        {"sftp://[::1]:2222/", P::Sftp, "::1", 2222},
        {"sftp://[fe80::1]", P::Sftp, "fe80::1"},
        {"sftp://::1", P::Sftp, "::1"},
        {"ftp://bob:p%40ss%3a@ftp.example.test:21", P::Ftp, "ftp.example.test", 21, true, "bob",
         "p@ss:"},
        {"sftp://bob@127.0.0.1", P::Sftp, "127.0.0.1", {}, true, "bob"},
        {"sftp://:pw@127.0.0.1", P::Sftp, "127.0.0.1", {}, true, {}, "pw"},
        // A password holding '#', '@' or '/', typed with or without a scheme, stays
        // out of the host; an '@' after a '/' in what would be the user is in a path.
        {"bob:hunter2@ftp.example.test", {}, "ftp.example.test", {}, true, "bob", "hunter2"},
        {" bob:p%41@host ", {}, "host", {}, true, "bob", "p%41"},
        {"ftp://bob:pa#ss@host", P::Ftp, "host", {}, true, "bob", "pa#ss"},
        {"ftp://bob:p@s/s#@host:2121/www", P::Ftp, "host", 2121, true, "bob", "p@s/s#"},
        {"ftp://host.example/a@b", P::Ftp, "host.example"},
        // A scheme and no usable address.
        {"sftp://", P::Sftp, "", {}, false},
        {"ftps:///www", P::Ftps, "", {}, false},
        {"ftp://host.example:0", P::Ftp, "host.example", {}, false},
        {"ftp://host.example:65536", P::Ftp, "host.example", {}, false},
        {"ftp://host.example:2x", P::Ftp, "host.example", {}, false},
        {"sftp://[::1", P::Sftp, "", {}, false},
        {"sftp://[::1]22", P::Sftp, "", {}, false},
        {"sftp://1]:22", P::Sftp, "", {}, false},
        {"sftp://[a[b]:22", P::Sftp, "", {}, false},
        {"sftp://[]:22", P::Sftp, "", 22, false},
    };
    for (const Case& c : cases) {
        const ServerField field = ParseServerField(c.text);
        EXPECT_EQ(field.protocol, c.protocol) << c.text;
        EXPECT_EQ(field.host, c.host) << c.text;
        EXPECT_EQ(field.port, c.port) << c.text;
        EXPECT_EQ(field.valid, c.valid) << c.text;
        EXPECT_EQ(field.user, c.user) << c.text;
        EXPECT_EQ(field.password, c.password) << c.text;
    }
    // A profile saved without its password keeps none in the address.
    const std::pair<const char*, const char*> stored[] = {
        {"sftp://bob:pw@host/www", "sftp://bob@host/www"},
        {"ftp://:p%40ss@[::1]:2121", "ftp://@[::1]:2121"},
        {"ftp://a:b:c@d@host", "ftp://a@host"},
        {"sftp://bob@host", "sftp://bob@host"},
        {"user:pw@host", "user@host"},
        {"ftp://bob:pa#ss@host/www", "ftp://bob@host/www"},
        {"host.example/a:b@c", "host.example/a:b@c"},
    };
    for (const auto& [typed, kept] : stored) {
        EXPECT_EQ(AddressWithoutPassword(typed), kept) << typed;
    }
}

// The port follows the protocol unless the user typed one of their own.
TEST(ServerField, PortAfterProtocolChange) {
    using P = FtpProtocol;
    const std::tuple<P, P, const char*, std::optional<std::string>> cases[] = {
        {P::Ftp, P::Sftp, "21", "22"},         {P::Ftp, P::Sftp, "", "22"},
        {P::Ftp, P::Sftp, " 21 ", "22"},       {P::Sftp, P::Ftp, "22", "21"},
        {P::Sftp, P::Ftps, "22", "21"},        {P::Ftp, P::Ftps, "21", "21"},
        {P::Ftps, P::Sftp, "21", "22"},        {P::Ftp, P::Sftp, "2121", std::nullopt},
        {P::Sftp, P::Ftp, "21", std::nullopt}, {P::Ftp, P::Sftp, "x", std::nullopt},
    };
    for (const auto& [from, to, port, after] : cases) {
        EXPECT_EQ(PortAfterProtocolChange(from, to, port), after)
            << ProtocolName(from) << " -> " << ProtocolName(to) << " '" << port << "'";
    }
}

}  // namespace
