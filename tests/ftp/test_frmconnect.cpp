#include "ftp/FrmConnect.h"

#include "ftp/frmmain.h"
#include "platform/AppContext.h"
#include "platform/QtDialogs.h"
#include "support/FakeDialogs.h"
#include "support/FtpServer.h"
#include "support/GuiTest.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <tuple>

using namespace quill;
using quill::test::FtpServer;
using quill::test::ReadBytes;
using quill::test::TempDir;
using quill::test::WaitFor;
using quill::test::WriteBytes;

namespace {

class FrmConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        client = std::make_unique<frmmain>(context);
        manager = new FrmConnect(context, client.get());
        // Wired as the client wires the managers it opens.
        QObject::connect(manager, &FrmConnect::connectRequested, client.get(), &frmmain::Connect);
        QObject::connect(client.get(), &frmmain::sessionOpened, manager, &FrmConnect::startTimer1);
        manager->show();
    }
    template <typename T>
    T* child(const char* name) {
        return test::FindNamed<T>(*manager, name);
    }
    QString text(const char* name) { return child<QLineEdit>(name)->text(); }
    void type(const char* name, const QString& value) {
        auto* edit = child<QLineEdit>(name);
        edit->clear();
        QTest::keyClicks(edit, value);
    }
    void click(const char* name) {
        auto* button = child<QAbstractButton>(name);
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    }
    QTreeWidgetItem* profileNode(const QString& name) {
        auto items =
            child<QTreeWidget>("TView1")->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.front();
    }
    void clickNode(QTreeWidgetItem* node) {
        auto* tree = child<QTreeWidget>("TView1");
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(node).center());
    }
    QStringList profileNames() {
        QStringList names;
        QTreeWidgetItem* root = child<QTreeWidget>("TView1")->topLevelItem(0);
        for (int i = 0; i < root->childCount(); ++i) {
            names << root->child(i)->text(0);
        }
        return names;
    }

    TempDir folder;
    quill::test::FakeDialogs dialogs;
    QtClipboard clipboard;
    quill::test::FakeShell shell;
    AppContext context{folder.path(), dialogs, clipboard, shell};
    std::unique_ptr<frmmain> client;
    FrmConnect* manager = nullptr;
};

TEST_F(FrmConnectTest, StartsWithTheDefaults) {
    EXPECT_EQ(manager->windowTitle(), QStringLiteral("FTP Site Manager"));
    EXPECT_EQ(QString::fromLatin1(FrmConnect::kAnonymousPassword).size(), 16);
    EXPECT_TRUE(QString::fromLatin1(FrmConnect::kAnonymousPassword).contains(u'@'));
    EXPECT_EQ(text("txtSiteName"), QString());
    EXPECT_EQ(text("txtServer"), QString());
    EXPECT_EQ(text("txtUser"), QStringLiteral("annonymous"));
    EXPECT_EQ(text("txtPass"), QString::fromLatin1(FrmConnect::kAnonymousPassword));
    EXPECT_EQ(text("txtPort"), QStringLiteral("21"));
    EXPECT_EQ(child<QLabel>("Label2")->text(), QStringLiteral("FTP://"));
    auto* protocol = child<QComboBox>("cboProtocol");
    ASSERT_EQ(protocol->count(), 3);
    EXPECT_EQ(protocol->itemText(0), QStringLiteral("FTP"));
    EXPECT_EQ(protocol->itemText(1), QStringLiteral("FTPS (explicit TLS)"));
    EXPECT_EQ(protocol->itemText(2), QStringLiteral("SFTP"));
    EXPECT_EQ(protocol->currentIndex(), 0);
    EXPECT_TRUE(child<QCheckBox>("Check1")->isChecked());
    EXPECT_EQ(child<QCheckBox>("Check1")->text(), QStringLiteral("Annonymous"));
    EXPECT_FALSE(child<QCheckBox>("Check2")->isChecked());
    for (const char* on : {"Option1", "Option3", "Option6"}) {
        EXPECT_TRUE(child<QRadioButton>(on)->isChecked()) << on;
    }
    for (const char* off : {"Option2", "Option4", "Option5", "Option7"}) {
        EXPECT_FALSE(child<QRadioButton>(off)->isChecked()) << off;
    }
    const std::pair<const char*, const char*> buttons[] = {{"Command1", "Save"},
                                                           {"Command2", "New"},
                                                           {"Command3", "Connect"},
                                                           {"Command4", "Cancel"},
                                                           {"Command5", "Delete"}};
    for (const auto& [name, caption] : buttons) {
        EXPECT_EQ(child<QPushButton>(name)->text(), QString::fromLatin1(caption));
    }
    EXPECT_FALSE(child<QPushButton>("Command5")->isEnabled());
    auto* timer = manager->findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_TRUE(timer);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2000);
    QTreeWidgetItem* root = child<QTreeWidget>("TView1")->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Profile(s)"));
    EXPECT_EQ(root->childCount(), 0);
}

TEST_F(FrmConnectTest, SaveSelectNewAndToggles) {
    click("Command1");
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Fill something in the first two text boxes!")});
    EXPECT_EQ(dialogs.lastMessage()->icon, MessageIcon::Exclamation);

    dialogs.clear();
    type("txtSiteName", QStringLiteral("my site"));
    type("txtServer", QStringLiteral("ftp://me:pw@ftp.example.test"));
    type("txtUser", QStringLiteral("webmaster"));
    type("txtPass", QStringLiteral("pw"));
    type("txtPort", QStringLiteral("2121"));
    click("Command1");  // "Save password" unchecked: no password stored, in the address neither
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Profil Saved")});
    EXPECT_EQ(dialogs.lastMessage()->icon, MessageIcon::Information);
    EXPECT_EQ(ReadBytes(folder / "my site.ftp"),
              "[PROFIL]\r\nsname=my site\r\nadresa=ftp://me@ftp.example.test\r\nID=webmaster\r\n"
              "pass=\r\nport=2121\r\nprotocol=FTP\r\npassstore=none\r\n");
    type("txtServer", QStringLiteral("ftp.example.test"));
    struct stat info {};
    ASSERT_EQ(::stat((folder / "my site.ftp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(profileNames(), QStringList{QStringLiteral("my site.ftp")});

    click("Check2");
    child<QComboBox>("cboProtocol")->setCurrentIndex(2);  // SFTP; the typed port stays
    click("Command1");  // no keyring: the file keeps the password, and the user hears so
    EXPECT_TRUE(dialogs.messages().join(u'|').contains(QStringLiteral("kept in the profile file")));
    EXPECT_EQ(ReadBytes(folder / "my site.ftp"),
              "[PROFIL]\r\nsname=my site\r\nadresa=ftp.example.test\r\nID=webmaster\r\npass=pw\r\n"
              "port=2121\r\nprotocol=SFTP\r\npassstore=file\r\n");

    click("Command2");  // New, with "Annonymous" unchecked by the typed user
    EXPECT_EQ(text("txtSiteName"), QString());
    EXPECT_EQ(text("txtServer"), QString());
    EXPECT_EQ(text("txtPort"), QStringLiteral("21"));
    EXPECT_EQ(child<QComboBox>("cboProtocol")->currentText(), QStringLiteral("FTP"));

    clickNode(profileNode(QStringLiteral("my site.ftp")));
    EXPECT_EQ(text("txtSiteName"), QStringLiteral("my site"));
    EXPECT_EQ(text("txtServer"), QStringLiteral("ftp.example.test"));
    EXPECT_EQ(text("txtUser"), QStringLiteral("webmaster"));
    EXPECT_EQ(text("txtPass"), QStringLiteral("pw"));
    EXPECT_EQ(text("txtPort"), QStringLiteral("2121"));
    EXPECT_EQ(child<QComboBox>("cboProtocol")->currentText(), QStringLiteral("SFTP"));
    EXPECT_FALSE(child<QCheckBox>("Check1")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("Check2")->isChecked());
    EXPECT_TRUE(child<QPushButton>("Command5")->isEnabled());

    click("Check1");  // Anonymous toggle on
    EXPECT_EQ(text("txtUser"), QStringLiteral("annonymous"));
    EXPECT_EQ(text("txtPass"), QString::fromLatin1(FrmConnect::kAnonymousPassword));
    EXPECT_FALSE(child<QPushButton>("Command5")->isEnabled());
    click("Check1");  // and off
    EXPECT_EQ(text("txtUser"), QString());
    EXPECT_EQ(text("txtPass"), QString());

    for (const char* disabler : {"Check2", "Option2", "Option1"}) {
        clickNode(profileNode(QStringLiteral("my site.ftp")));
        ASSERT_TRUE(child<QPushButton>("Command5")->isEnabled());
        click(disabler);
        EXPECT_FALSE(child<QPushButton>("Command5")->isEnabled()) << disabler;
    }
    clickNode(profileNode(QStringLiteral("my site.ftp")));
    clickNode(child<QTreeWidget>("TView1")->topLevelItem(0));  // the root
    EXPECT_FALSE(child<QPushButton>("Command5")->isEnabled());

    click("Option5");
    EXPECT_EQ(text("txtPort"), QStringLiteral("80"));
    EXPECT_EQ(child<QLabel>("Label2")->text(), QStringLiteral("HTTP://"));
    click("Option6");
    EXPECT_EQ(text("txtPort"), QStringLiteral("21"));
    EXPECT_EQ(child<QLabel>("Label2")->text(), QStringLiteral("FTP://"));
}

// A screen reader's toggle action (no click) has the effect of a click.
TEST_F(FrmConnectTest, ChoicesThroughAScreenReaderTakeEffect) {
    WriteBytes(folder / "site.ftp",
               "[PROFIL]\r\nsname=site\r\nadresa=ftp.example.test\r\nID=webmaster\r\n"
               "pass=pw\r\nport=21\r\n");
    manager->RefreshProfileTree();
    clickNode(profileNode(QStringLiteral("site.ftp")));
    ASSERT_FALSE(child<QCheckBox>("Check1")->isChecked());
    test::ChooseAccessibly(*child<QCheckBox>("Check1"));
    EXPECT_EQ(text("txtUser"), QStringLiteral("annonymous"));
    EXPECT_EQ(text("txtPass"), QString::fromLatin1(FrmConnect::kAnonymousPassword));
    EXPECT_FALSE(child<QPushButton>("Command5")->isEnabled());
    test::ChooseAccessibly(*child<QCheckBox>("Check1"));
    EXPECT_EQ(text("txtUser"), QString());
    for (const char* disabler : {"Check2", "Option2", "Option1"}) {
        clickNode(profileNode(QStringLiteral("site.ftp")));
        ASSERT_TRUE(child<QPushButton>("Command5")->isEnabled());
        test::ChooseAccessibly(*child<QAbstractButton>(disabler));
        EXPECT_FALSE(child<QPushButton>("Command5")->isEnabled()) << disabler;
    }
    test::ChooseAccessibly(*child<QRadioButton>("Option5"));
    EXPECT_EQ(text("txtPort"), QStringLiteral("80"));
    test::ChooseAccessibly(*child<QRadioButton>("Option6"));
    EXPECT_EQ(child<QLabel>("Label2")->text(), QStringLiteral("FTP://"));
}

TEST_F(FrmConnectTest, ProfilesWrittenElsewhereAndOddFiles) {
    WriteBytes(folder / "anon.ftp",
               "[PROFIL]\nsname=anon\nadresa=" + std::string(80, 'h') + "\nID=annonymous\n");
    WriteBytes(folder / "Anon2.ftp", "[PROFIL]\r\nID=Annonymous\r\npass=x\r\n");
    WriteBytes(folder / "junk.ftp", std::string("\x7f"
                                                "ELF\x00\x01 not ini",
                                                14));
    WriteBytes(folder / "notes.txt", "");
    WriteBytes(folder / "sftp.ftp", "[PROFIL]\r\nadresa=h.example\r\nport=21\r\nprotocol=SFTP\r\n");
    manager->RefreshProfileTree();
    EXPECT_EQ(profileNames(),
              (QStringList{QStringLiteral("Anon2.ftp"), QStringLiteral("anon.ftp"),
                           QStringLiteral("junk.ftp"), QStringLiteral("sftp.ftp")}));
    // The stored port stays, even one that is not the protocol's default.
    clickNode(profileNode(QStringLiteral("sftp.ftp")));
    EXPECT_EQ(child<QComboBox>("cboProtocol")->currentText(), QStringLiteral("SFTP"));
    EXPECT_EQ(text("txtPort"), QStringLiteral("21"));
    clickNode(profileNode(QStringLiteral("anon.ftp")));  // no protocol key: FTP
    EXPECT_EQ(child<QComboBox>("cboProtocol")->currentText(), QStringLiteral("FTP"));
    EXPECT_EQ(text("txtPort"), QString());
    EXPECT_EQ(text("txtServer"), QString(74, u'h'));
    EXPECT_TRUE(child<QCheckBox>("Check1")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("Check2")->isChecked());
    EXPECT_EQ(text("txtPass"), QString());  // stays as stored
    clickNode(profileNode(QStringLiteral("Anon2.ftp")));
    EXPECT_FALSE(child<QCheckBox>("Check1")->isChecked());  // same letters, other case
    EXPECT_EQ(text("txtUser"), QStringLiteral("Annonymous"));
    clickNode(profileNode(QStringLiteral("junk.ftp")));
    EXPECT_EQ(text("txtServer"), QString());
    EXPECT_EQ(text("txtSiteName"), QString());
}

TEST_F(FrmConnectTest, UnsafeSiteNamesAreRefused) {
    type("txtServer", QStringLiteral("ftp.example.test"));
    for (const QString& name : {QStringLiteral("../outside"), QStringLiteral("a/b"),
                                QStringLiteral(".."), QString(QChar(0)) + QStringLiteral("x")}) {
        dialogs.clear();
        child<QLineEdit>("txtSiteName")->setText(name);
        click("Command1");
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_EQ(dialogs.lastMessage()->icon, MessageIcon::Exclamation);
        EXPECT_NE(dialogs.messages()[0], QStringLiteral("Profil Saved"));
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path().parent_path() / "outside.ftp"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(FrmConnectTest, DeleteAsksFirst) {
    WriteBytes(folder / "a.ftp", "[PROFIL]\r\n");
    WriteBytes(folder / "b.ftp", "[PROFIL]\r\n");
    manager->RefreshProfileTree();
    clickNode(profileNode(QStringLiteral("a.ftp")));
    dialogs.answerYes(false);
    click("Command5");
    EXPECT_EQ(dialogs.shown().back().text,
              QStringLiteral("Are you sure you want to delete this profile: a.ftp?"));
    EXPECT_TRUE(std::filesystem::exists(folder / "a.ftp"));
    dialogs.answerYes(true);
    click("Command5");
    EXPECT_FALSE(std::filesystem::exists(folder / "a.ftp"));
    EXPECT_EQ(profileNames(), QStringList{QStringLiteral("b.ftp")});

    // The Delete key on the tree acts on the selected node.
    auto* tree = child<QTreeWidget>("TView1");
    clickNode(profileNode(QStringLiteral("b.ftp")));
    dialogs.answerYes(true);
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_FALSE(std::filesystem::exists(folder / "b.ftp"));
    EXPECT_TRUE(profileNames().isEmpty());
    // On the root there is no file: nothing is asked.
    tree->setCurrentItem(tree->topLevelItem(0));
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(dialogs.unusedAnswers(), 0u);
}

// The port follows the protocol unless the user typed one; a scheme typed or
// pasted into the address sets the protocol. All of it from the keyboard.
TEST_F(FrmConnectTest, PortFollowsTheProtocolAndTheAddressSetsIt) {
    auto* choice = child<QComboBox>("cboProtocol");
    auto* server = child<QLineEdit>("txtServer");
    manager->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(manager));
    QTest::keyClick(manager, Qt::Key_T, Qt::AltModifier);  // "Pro&tocol:"
    ASSERT_TRUE(choice->hasFocus());
    server->setFocus();
    for (const char* name : {"cboProtocol", "txtUser"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(child<QWidget>(name)->hasFocus()) << name;
    }
    const std::function<void()> down = [&] { QTest::keyClick(choice, Qt::Key_Down); };
    const auto choose = [&](int index) { return [&, index] { choice->setCurrentIndex(index); }; };
    const auto port = [&](const char* value) {
        return [&, value] { type("txtPort", QString::fromLatin1(value)); };
    };
    const auto typeServer = [&](const char* value) {
        return [&, value] { type("txtServer", QString::fromLatin1(value)); };
    };
    const auto pasteServer = [&](const char* value) {
        return [&, value] {
            server->clear();
            QApplication::clipboard()->setText(QString::fromLatin1(value));
            server->paste();
        };
    };
    const std::tuple<const char*, std::function<void()>, const char*, const char*> steps[] = {
        {"Down", down, "FTPS (explicit TLS)", "21"},
        {"Down", down, "SFTP", "22"},
        {"typed port, FTP",
         [&] {
             port("2222")();
             choose(0)();
         },
         "FTP", "2222"},
        {"empty port, FTPS",
         [&] {
             port("")();
             choose(1)();
         },
         "FTPS (explicit TLS)", "21"},
        {"sftp://", typeServer("sftp://host.example"), "SFTP", "22"},
        {"pasted FTPS://", pasteServer("FTPS://host.example:990/www"), "FTPS (explicit TLS)", "21"},
        {"plain host", typeServer("ftp.example.test"), "FTPS (explicit TLS)", "21"},
        {"typed port, Sftp://",
         [&] {
             port("2121")();
             typeServer("Sftp://h.example")();
         },
         "SFTP", "2121"},
        {"ftp:// and 22",
         [&] {
             port("22")();
             typeServer("ftp://h.example")();
         },
         "FTP", "21"},
    };
    for (const auto& [what, act, protocol, portText] : steps) {
        act();
        EXPECT_EQ(choice->currentText().toStdString(), protocol) << what;
        EXPECT_EQ(text("txtPort").toStdString(), portText) << what;
    }
    // A scheme in the address follows a later choice.
    server->setText(QStringLiteral(" Ftp://h.example:2121/www"));
    choice->setCurrentIndex(2);
    EXPECT_EQ(text("txtServer"), QStringLiteral(" sftp://h.example:2121/www"));
    EXPECT_EQ(text("txtPort"), QStringLiteral("22"));
}

// Connect sends the protocol, the host without its scheme and the port of
// the address when it names one; the log names FTPS and SFTP.
TEST_F(FrmConnectTest, ConnectSendsTheProtocolHostAndPort) {
    const QString closed = QString::number(quill::test::ClosedPort());
    std::vector<ConnectRequest> sent;
    QObject::connect(manager, &FrmConnect::connectRequested,
                     [&](const ConnectRequest& request) { sent.push_back(request); });
    const std::string anonymous = FrmConnect::kAnonymousPassword;
    struct Case {
        QString server;
        int choice;
        QString port;
        FtpProtocol protocol;
        std::string host;
        std::string user;
        std::string password;
        QString logged;
    };
    const Case cases[] = {
        {QStringLiteral("127.0.0.1"), 2, closed, FtpProtocol::Sftp, "127.0.0.1", "annonymous",
         anonymous, QStringLiteral(" > Connecting to: 127.0.0.1 (SFTP)...")},
        {QStringLiteral(" ftps://127.0.0.1:") + closed + QStringLiteral("/www "), 0,
         QStringLiteral("21"), FtpProtocol::Ftps, "127.0.0.1", "annonymous", anonymous,
         QStringLiteral(" > Connecting to: 127.0.0.1 (FTPS, explicit TLS)...")},
        {QStringLiteral("sftp://[::1]:") + closed, 0, QStringLiteral("21"), FtpProtocol::Sftp,
         "::1", "annonymous", anonymous, QStringLiteral(" > Connecting to: ::1 (SFTP)...")},
        {QStringLiteral("ftp://bob:hunter2@127.0.0.1"), 2, closed, FtpProtocol::Ftp, "127.0.0.1",
         "bob", "hunter2", QStringLiteral(" > Connecting to: 127.0.0.1...")},
    };
    auto* log = client->findChild<QPlainTextEdit*>(QStringLiteral("txtInfo"));
    for (const Case& c : cases) {
        manager->show();
        dialogs.clear();
        child<QComboBox>("cboProtocol")->setCurrentIndex(c.choice);
        type("txtPort", c.port);
        child<QLineEdit>("txtServer")->setText(c.server);  // as a profile sets it
        click("Command3");
        manager->Timer1()->stop();
        ASSERT_TRUE(WaitFor([&] { return !client->busy() && !dialogs.messages().isEmpty(); }));
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().protocol, c.protocol) << c.server.toStdString();
        EXPECT_EQ(sent.back().server, c.host);
        EXPECT_EQ(sent.back().port, closed.toInt());
        EXPECT_EQ(sent.back().user, c.user);
        EXPECT_EQ(sent.back().password, c.password);
        EXPECT_EQ(client->session().Protocol, c.protocol);
        EXPECT_EQ(child<QComboBox>("cboProtocol")->currentIndex(), static_cast<int>(c.protocol));
        EXPECT_EQ(log->toPlainText().split(u'\n').value(1).section(QStringLiteral(" > "), 1),
                  c.logged.mid(3));
        EXPECT_FALSE(log->toPlainText().contains(QStringLiteral("hunter2")));
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Connection to server failed")});
    }
    // An address with a scheme and no host, or a port that is none, is refused.
    const std::pair<const char*, const char*> refused[] = {
        {"sftp:///www", "Wrong adress!"},
        {"sftp://[::1", "Wrong adress!"},
        {"ftp://127.0.0.1:0", "The port must be a whole number from 1 to 65535."}};
    for (const auto& [address, message] : refused) {
        dialogs.clear();
        sent.clear();
        child<QLineEdit>("txtServer")->setText(QString::fromLatin1(address));
        click("Command3");
        EXPECT_TRUE(sent.empty()) << address;
        EXPECT_EQ(dialogs.messages(), QStringList{QString::fromLatin1(message)});
    }
}

TEST_F(FrmConnectTest, AMissingKeyringPasswordIsSaidOnceAndStopsConnect) {
    WriteBytes(folder / "kr.ftp", "[PROFIL]\r\nadresa=127.0.0.1\r\npassstore=keyring\r\n");
    manager->RefreshProfileTree();
    int requests = 0;
    QObject::connect(manager, &FrmConnect::connectRequested, [&] { ++requests; });
    clickNode(profileNode(QStringLiteral("kr.ftp")));  // loaded on the press only
    click("Command3");
    EXPECT_EQ(dialogs.messages().join(u'|').section(QStringLiteral(": "), 1),
              QStringLiteral("no keyring is available.|The keyring did not give the password of "
                             "this site. Type it in the Password box to connect."));
    type("txtPort", QStringLiteral("1"));
    type("txtPass", QStringLiteral("pw"));
    click("Command3");
    EXPECT_EQ(requests, 1);
}

TEST_F(FrmConnectTest, ConnectFromTheManagerAndItsTimer) {
    WriteBytes(folder / "x.txt", "x");
    FtpServer server(folder.path());
    type("txtServer", QStringLiteral("127.0.0.1"));
    type("txtPort", QString::number(server.port()));
    child<QCheckBox>("Check1")->click();
    type("txtUser", QStringLiteral("user"));
    type("txtPass", QStringLiteral("secret"));
    click("Option4");  // active mode
    click("Command3");
    EXPECT_TRUE(manager->Timer1()->isActive());  // started once the session opened
    EXPECT_EQ(text("txtSiteName"), QStringLiteral("Quillmint 2012"));
    auto* list = client->findChild<QAbstractItemView*>(QStringLiteral("ListView2"));
    ASSERT_TRUE(WaitFor([&] { return list->model()->rowCount() == 1 && !client->busy(); }, 4000));
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_TRUE(client->session().connected());
    EXPECT_FALSE(client->findChild<QAction*>(QStringLiteral("zPassive"))->isChecked());
    EXPECT_TRUE(client->findChild<QPlainTextEdit*>(QStringLiteral("txtInfo"))
                    ->toPlainText()
                    .contains(QStringLiteral(" *** QUILLMINT 2012 ***")));
    EXPECT_TRUE(manager->Timer1()->isActive());
    EXPECT_TRUE(WaitFor([&] { return !manager->isVisible(); }, 4000));
    EXPECT_FALSE(manager->Timer1()->isActive());
}

TEST_F(FrmConnectTest, FailedAttemptAlsoClosesTheManager) {
    type("txtServer", QStringLiteral("127.0.0.1"));
    type("txtPort", QString::number(quill::test::ClosedPort()));
    click("Command3");
    EXPECT_TRUE(WaitFor([&] { return !manager->isVisible(); }, 4000));
    EXPECT_TRUE(WaitFor([&] { return !dialogs.messages().isEmpty(); }, 4000));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Connection to server failed")});

    // A refused address starts no timer.
    manager->show();
    dialogs.clear();
    type("txtServer", QStringLiteral("abc"));
    click("Command3");
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Wrong adress!")});
    EXPECT_FALSE(manager->Timer1()->isActive());
}

}  // namespace
