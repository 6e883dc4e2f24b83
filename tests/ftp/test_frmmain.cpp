#include "ftp/frmmain.h"
#include "localpane/LocalPane.h"

#include "common/TextCodec.h"
#include "ftp/FrmConnect.h"
#include "ftp/SiteProfiles.h"
#include "ftp/frmProg.h"
#include "platform/AppContext.h"
#include "platform/QtDialogs.h"
#include "support/FakeDialogs.h"
#include "support/FtpServer.h"
#include "support/GuiTest.h"
#include "support/SecureServer.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace quill;
using quill::test::FindNamed;
using quill::test::FtpServer;
using quill::test::FtpServerOptions;
using quill::test::ReadBytes;
using quill::test::TempDir;
using quill::test::WaitFor;
using quill::test::WriteBytes;

namespace {

class FrmmainTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(programFolder.path());
        form = std::make_unique<frmmain>(context);
        form->session().timeouts.connectSeconds = 2;
        form->session().timeouts.serverResponseSeconds = 2;
        form->show();
    }
    template <typename T>
    T* child(const char* name) {
        return test::FindNamed<T>(*form, name);
    }
    // FTP commands run on the engine: wait until the window has the answer.
    void settle(int ms = 10000) {
        ASSERT_TRUE(WaitFor([&] { return !form->busy(); }, ms));
    }
    void trigger(const char* name) {
        QAction* action = child<QAction>(name);
        ASSERT_TRUE(action);
        ASSERT_TRUE(action->isEnabled()) << name;
        action->trigger();
        settle();
    }
    void quickConnect(const QString& server, int port, const QString& user = QStringLiteral("user"),
                      const QString& password = QStringLiteral("secret")) {
        child<QLineEdit>("txtserver")->setText(server);
        child<QLineEdit>("txtport")->setText(QString::number(port));
        child<QLineEdit>("txtuser")->setText(user);
        child<QLineEdit>("txtpass")->setText(password);
        QTest::mouseClick(child<QPushButton>("Command4"), Qt::LeftButton);
        settle();
    }
    // Log entries without their time of day.
    QStringList log() {
        QStringList entries;
        for (const QString& line :
             child<QPlainTextEdit>("txtInfo")->toPlainText().split(QLatin1Char('\n'))) {
            const auto at = line.indexOf(QStringLiteral(" > "));
            entries << (at >= 0 ? line.mid(at) : line);
        }
        return entries;
    }
    QStringList fileNames() { return test::ColumnTexts(*child<QTreeView>("ListView2"), 0); }
    QModelIndex fileItem(const QString& name) {
        return test::RowNamed(*child<QTreeView>("ListView2"), name);
    }
    // Adds the row to the remote list's selection, the current row unchanged.
    void selectFile(const QString& name) {
        ASSERT_TRUE(fileItem(name).isValid()) << name.toStdString();
        child<QTreeView>("ListView2")
            ->selectionModel()
            ->select(fileItem(name), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QTreeWidgetItem* treeNode(const QString& text) {
        auto items =
            child<QTreeWidget>("TView1")->findItems(text, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return items.isEmpty() ? nullptr : items.front();
    }
    void clickNode(QTreeWidgetItem* node) {
        auto* tree = child<QTreeWidget>("TView1");
        tree->scrollToItem(node);
        const QRect rect = tree->visualItemRect(node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
        settle();
    }

    // Runs a transfer batch through the window: the command opens the
    // transfer window, whileRunning sees it, and the batch runs to its end.
    // The window's texts as the batch ended are kept in ended.
    void runBatch(const char* command, const std::function<void(frmProg&)>& whileRunning = {}) {
        QAction* action = child<QAction>(command);
        ASSERT_TRUE(action && action->isEnabled()) << command;
        runBatch([action] { action->trigger(); }, whileRunning);
    }
    void runBatch(const std::function<void()>& start,
                  const std::function<void(frmProg&)>& whileRunning = {}) {
        ended.clear();
        start();
        QPointer<frmProg> prog;
        ASSERT_TRUE(WaitFor([&] { return !(prog = form->findChild<frmProg*>()).isNull(); }, 5000))
            << "no transfer window";
        EXPECT_EQ(prog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(prog->parentWidget(), form.get());
        QObject::connect(prog, &frmProg::batchEnded, [this, prog] {
            for (const QLabel* label : prog->findChildren<QLabel*>()) {
                ended[label->objectName()] = label->text();
            }
            ended[QStringLiteral("Command3")] =
                test::FindNamed<QPushButton>(*prog, "Command3")->text();
            auto* bar = test::FindNamed<QProgressBar>(*prog, "ProgressBar2");
            ended[QStringLiteral("ProgressBar2")] =
                QStringLiteral("%1/%2").arg(bar->value()).arg(bar->maximum());
        });
        if (whileRunning) {
            whileRunning(*prog);
        }
        ASSERT_TRUE(WaitFor([&] { return prog.isNull(); }, 60000));
        settle();
    }
    // Drags data in from elsewhere and drops it at `at`; false when the
    // target refused it.
    static bool drop(QWidget* target, QMimeData* data, QPoint at) {
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        return enter.isAccepted() && QApplication::sendEvent(target, &dropped) &&
               dropped.isAccepted();
    }
    void selectAll(const char* list) {
        auto* view = child<QTreeView>(list);
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, 0));
        view->selectAll();
    }

    TempDir programFolder;
    TempDir serverRoot;
    QMap<QString, QString> ended;
    quill::test::FakeDialogs dialogs;
    QtClipboard clipboard;
    quill::test::FakeShell shell;
    AppContext context{programFolder.path(), dialogs, clipboard, shell};
    std::unique_ptr<frmmain> form;
};

TEST_F(FrmmainTest, FrameHasItsControlsMenusAndToolBar) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Tarnwick Ftp Client 1.0"));
    EXPECT_EQ(form->FileMask(), QStringLiteral("*.*"));
    EXPECT_EQ(child<QLineEdit>("txtport")->text(), QStringLiteral("21"));
    EXPECT_EQ(child<QLineEdit>("txtpass")->echoMode(), QLineEdit::Password);
    auto* protocol = child<QComboBox>("cboProtocol");
    EXPECT_EQ(protocol->accessibleName(), QStringLiteral("Protocol"));
    ASSERT_EQ(protocol->count(), 3);
    EXPECT_EQ(protocol->currentText(), QStringLiteral("FTP"));
    EXPECT_EQ(protocol->itemText(1), QStringLiteral("FTPS (explicit TLS)"));
    EXPECT_EQ(protocol->itemText(2), QStringLiteral("SFTP"));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    protocol->setFocus();
    QTest::keyClick(protocol, Qt::Key_Tab);
    EXPECT_TRUE(child<QLineEdit>("txtserver")->hasFocus())
        << "the protocol comes before the server";
    ASSERT_NE(form->localPane(), nullptr);
    EXPECT_EQ(form->localPane()->LocalPath(), programFolder.path().native() + "/")
        << "the local pane opens on the program folder";
    auto* option = child<QMenu>("option");
    ASSERT_TRUE(option);
    ASSERT_EQ(option->actions().size(), 2);
    EXPECT_EQ(option->actions()[0]->menu(), child<QMenu>("zLocal"));
    EXPECT_EQ(option->actions()[0]->text(), QStringLiteral("Client"));
    EXPECT_EQ(option->actions()[1]->menu(), child<QMenu>("zRemote"));
    EXPECT_TRUE(child<QWidget>("Banner"));
    EXPECT_EQ(child<QLabel>("Label13")->text(), QStringLiteral("Quillmint 2012"));
    auto* picture1 = child<QWidget>("Picture1");
    ASSERT_TRUE(picture1);
    for (const char* name : {"Label6", "Label7", "Label8"}) {
        EXPECT_TRUE(picture1->findChild<QLabel*>(QString::fromLatin1(name))) << name;
    }
    auto* info = child<QPlainTextEdit>("txtInfo");
    EXPECT_TRUE(info->isReadOnly());
    EXPECT_EQ(info->accessibleName(), QStringLiteral("Status log"));
    auto* list = child<QTreeView>("ListView2");
    for (const int column : {0, 1, 2}) {
        EXPECT_EQ(list->model()->headerData(column, Qt::Horizontal).toString(),
                  (QStringList{QStringLiteral("Name"), QStringLiteral("Size"),
                               QStringLiteral("Date")}[column]));
    }
    EXPECT_TRUE(list->isColumnHidden(3));

    const std::pair<const char*, const char*> captions[] = {{"zSoubor", "&File"},
                                                            {"option", "Option"},
                                                            {"zRemote", "Server"},
                                                            {"zNast", "&Tools"},
                                                            {"zHilfe", "&Help"}};
    for (const auto& [name, caption] : captions) {
        auto* menu = child<QMenu>(name);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->title(), QString::fromLatin1(caption)) << name;
    }
    const std::pair<const char*, const char*> items[] = {
        {"zConnect", "&Connect"},      {"zDisconnect", "&Disconnect"}, {"zEnd", "E&xit"},
        {"zRemRef", "&Refresh"},       {"zRemDown", "&Download"},      {"zRemNF", "&New Folder"},
        {"zRemDF", "Rem&ove Folder"},  {"zRemDS", "&Delete File"},     {"zRemRS", "Ren&ame File"},
        {"zPassive", "&Passive mode"}, {"chmod", "Properties"},        {"zAbout", "&About"}};
    for (const auto& [name, caption] : items) {
        auto* action = child<QAction>(name);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->text(), QString::fromLatin1(caption)) << name;
    }
    EXPECT_TRUE(child<QAction>("zPassive")->isCheckable());
    EXPECT_TRUE(child<QAction>("chmod")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("cmdStop")->isEnabled());  // nothing runs

    auto* toolbar = child<QToolBar>("Toolbar1");
    ASSERT_TRUE(toolbar);
    const QStringList keys{QStringLiteral("Connect"),    QStringLiteral("Disconnect"),
                           QStringLiteral("Reload2"),    QStringLiteral("Upload"),
                           QStringLiteral("NewFolder2"), QStringLiteral("DelFolder2"),
                           QStringLiteral("Rename2"),    QStringLiteral("DelFile2")};
    const QStringList tips{QStringLiteral("Connect"),     QStringLiteral("Disconnect"),
                           QStringLiteral("Reconnect"),   QStringLiteral("Upload"),
                           QStringLiteral("Download"),    QStringLiteral("Add folder"),
                           QStringLiteral("Delete file"), QStringLiteral("About")};
    ASSERT_EQ(toolbar->actions().size(), 9);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(toolbar->actions()[i]->data().toString(), keys[i]);
        EXPECT_EQ(toolbar->actions()[i]->toolTip(), tips[i]);
    }
    // Publishing is the Tools menu's command, also on the bar.
    EXPECT_EQ(toolbar->actions()[8], child<QAction>("zPublish"));
    EXPECT_TRUE(child<QMenu>("zNast")->actions().contains(child<QAction>("zPublish")));
}

TEST_F(FrmmainTest, QuickConnectListsTheServer) {
    std::filesystem::create_directories(serverRoot / "www");
    std::filesystem::create_directories(serverRoot / "logs");
    WriteBytes(serverRoot / "index.htm", std::string(1536, 'x'));
    WriteBytes(serverRoot / "a b.txt", "ab");
    WriteBytes(serverRoot / "-rf", "");
    WriteBytes(serverRoot / "r\xc3\xa9sum\xc3\xa9.jpg", "jpg");
    FtpServer server(serverRoot.path());

    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(u'|').toStdString();
    EXPECT_EQ(child<QLabel>("Label6")->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(child<QLabel>("Label7")->text(), QString::number(server.port()));
    EXPECT_EQ(child<QLabel>("Label8")->text(), QStringLiteral("user"));
    EXPECT_TRUE(form->session().connected());
    EXPECT_EQ(form->session().RemotePath, "/");
    EXPECT_EQ(form->session().SearchPattern, "/*.*");
    EXPECT_EQ(child<QLabel>("Label3")->text(), QStringLiteral("/"));
    EXPECT_TRUE(child<QAction>("zPassive")->isChecked());

    const QStringList entries = log();
    ASSERT_GE(entries.size(), 8);
    EXPECT_TRUE(entries[0].endsWith(QStringLiteral(" *** QUILLMINT 2012 ***")))
        << entries[0].toStdString();
    EXPECT_EQ(entries.mid(1, 7),
              (QStringList{QStringLiteral(" > Connecting to: 127.0.0.1..."),
                           QStringLiteral(" > Connected to servise, looking for host."),
                           QStringLiteral(" > Connected to server."),
                           QStringLiteral(" > Transfering data..."),
                           QStringLiteral(" > Opening folder: \"/*.*\""),
                           QStringLiteral(" > Data transfer completed succesfully."), QString()}));

    auto* tree = child<QTreeWidget>("TView1");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral(".."));
    EXPECT_EQ(root->data(0, frmmain::kKeyRole).toByteArray(), QByteArray("/"));
    EXPECT_EQ(root->data(0, frmmain::kImageRole).toInt(), 11);
    EXPECT_TRUE(root->isExpanded());
    ASSERT_EQ(root->childCount(), 2);
    QTreeWidgetItem* www = treeNode(QStringLiteral("www"));
    ASSERT_TRUE(www);
    EXPECT_EQ(www->data(0, frmmain::kKeyRole).toByteArray(), QByteArray("/www/"));
    EXPECT_EQ(www->data(0, frmmain::kImageRole).toInt(), 12);

    EXPECT_EQ(fileNames().size(), 4);
    const QModelIndex index = fileItem(QStringLiteral("index.htm"));
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(index.siblingAtColumn(1).data().toString(), QStringLiteral("1.5Kb"));
    EXPECT_EQ(index.siblingAtColumn(3).data().toString(), QStringLiteral("1536"));
    EXPECT_FALSE(index.siblingAtColumn(2).data().toString().isEmpty());
    EXPECT_FALSE(index.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(fileItem(QStringLiteral("a b.txt")).isValid());
    EXPECT_TRUE(fileItem(QStringLiteral("-rf")).isValid());
    ASSERT_TRUE(fileItem(QString::fromUtf8("r\xc3\xa9sum\xc3\xa9.jpg")).isValid());
    EXPECT_FALSE(child<QTreeView>("ListView2")->selectionModel()->hasSelection());

    // Quick connect leaves no site manager behind.
    EXPECT_TRUE(WaitFor([&] { return form->findChild<FrmConnect*>() == nullptr; }, 5000));
}

// The quick-connect bar has the site manager's protocol choice: the port
// follows it, a scheme typed into the address sets it, and the address may
// carry the port, user and password; the password never reaches the log.
TEST_F(FrmmainTest, QuickConnectBarTakesTheProtocol) {
    auto* choice = child<QComboBox>("cboProtocol");
    auto* port = child<QLineEdit>("txtport");
    const int closed = quill::test::ClosedPort();
    choice->setCurrentIndex(2);
    EXPECT_EQ(port->text(), QStringLiteral("22"));
    QTest::keyClicks(child<QLineEdit>("txtserver"),
                     QStringLiteral("ftps://127.0.0.1:%1/www").arg(closed));
    EXPECT_EQ(choice->currentText(), QStringLiteral("FTPS (explicit TLS)"));
    EXPECT_EQ(port->text(), QStringLiteral("21"));
    QTest::mouseClick(child<QPushButton>("Command4"), Qt::LeftButton);
    settle();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Connection to server failed")});
    EXPECT_EQ(log().value(1),
              QStringLiteral(" > Connecting to: 127.0.0.1 (FTPS, explicit TLS)..."));
    EXPECT_EQ(child<QLabel>("Label6")->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(child<QLabel>("Label7")->text(), QString::number(closed));
    EXPECT_EQ(form->session().ServerPort, closed);
    EXPECT_EQ(form->session().TrustFolder, programFolder.path());

    WriteBytes(serverRoot / "f.txt", "f");
    FtpServer server(serverRoot.path());
    dialogs.clear();
    choice->setCurrentIndex(2);
    child<QLineEdit>("txtserver")
        ->setText(QStringLiteral("FTP://user:secret@127.0.0.1:%1").arg(server.port()));
    child<QLineEdit>("txtuser")->setText(QStringLiteral("nobody"));
    child<QLineEdit>("txtpass")->setText(QStringLiteral("wrong"));
    QTest::mouseClick(child<QPushButton>("Command4"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(u'|').toStdString();
    EXPECT_TRUE(form->session().connected());
    EXPECT_EQ(fileNames(), QStringList{QStringLiteral("f.txt")});
    EXPECT_EQ(choice->currentText(), QStringLiteral("FTP"));
    EXPECT_EQ(log().value(1), QStringLiteral(" > Connecting to: 127.0.0.1..."));
    EXPECT_FALSE(
        child<QPlainTextEdit>("txtInfo")->toPlainText().contains(QStringLiteral("secret")));
    const std::pair<const char*, QString> panel[] = {{"Label6", QStringLiteral("127.0.0.1")},
                                                     {"Label7", QString::number(server.port())},
                                                     {"Label8", QStringLiteral("user")}};
    for (const auto& [label, shown] : panel) {
        EXPECT_EQ(child<QLabel>(label)->text(), shown) << label;
    }

    // An accepted fingerprint goes with one attempt only.
    FtpSession& session = form->session();
    session.AcceptedFingerprint = "SHA256:abc";
    bool done = false;
    session.ConnectServer([&](const FtpResult<std::string>&) { done = true; });
    EXPECT_TRUE(session.AcceptedFingerprint.empty());
    EXPECT_TRUE(WaitFor([&] { return done; }));
}

// RemotePath is the login folder, so paths built from the first listing name
// the files shown.
TEST_F(FrmmainTest, DeeperLoginFolderIsTheRemotePath) {
    std::filesystem::create_directories(serverRoot / "home" / "web site" / "docs");
    WriteBytes(serverRoot / "home" / "web site" / "inside.html", "in");
    WriteBytes(serverRoot / "top.txt", "top");
    FtpServerOptions options;
    options.loginDir = "/home/web site";
    FtpServer server(serverRoot.path(), options);
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(form->session().connected());
    EXPECT_EQ(child<QLabel>("Label3")->text(), QStringLiteral("/home/web site"));
    EXPECT_EQ(form->session().SearchPattern, "/home/web site/*.*");
    EXPECT_EQ(form->session().RemotePath, "/home/web site/");
    EXPECT_EQ(fileNames(), QStringList{QStringLiteral("inside.html")});
    EXPECT_TRUE(log().contains(QStringLiteral(" > Opening folder: \"/home/web site/*.*\"")));
    QTreeWidgetItem* docs = treeNode(QStringLiteral("docs"));
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->data(0, frmmain::kKeyRole).toByteArray(), QByteArray("/home/web site/docs/"));
    EXPECT_EQ(docs->parent()->text(0), QStringLiteral("web site"));
    // Deleting a listed file deletes that file, not one at the root.
    WriteBytes(serverRoot / "inside.html", "root twin");
    selectFile(QStringLiteral("inside.html"));
    dialogs.answerYes(true);
    trigger("zRemDS");
    EXPECT_FALSE(std::filesystem::exists(serverRoot / "home" / "web site" / "inside.html"));
    EXPECT_TRUE(std::filesystem::exists(serverRoot / "inside.html"));

    // The root ".." lists "/" with the file mask, not the login folder.
    clickNode(child<QTreeWidget>("TView1")->topLevelItem(0));
    EXPECT_EQ(form->session().SearchPattern, "/*.*");
    EXPECT_EQ(fileNames(), (QStringList{QStringLiteral("inside.html"), QStringLiteral("top.txt")}));
    EXPECT_EQ(child<QLabel>("Label3")->text(), QStringLiteral("/*.*"));
}

TEST_F(FrmmainTest, ConnectFailuresAreReported) {
    WriteBytes(serverRoot / "f.txt", "f");
    FtpServer server(serverRoot.path());

    quickConnect(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("user"),
                 QStringLiteral("wrong"));
    ASSERT_EQ(dialogs.messages(), QStringList{QStringLiteral("Connection to server failed")});
    EXPECT_EQ(dialogs.lastMessage()->icon, MessageIcon::Exclamation);
    EXPECT_TRUE(log().contains(QStringLiteral(" > Connection to server failed.")));
    EXPECT_FALSE(form->session().connected());
    EXPECT_FALSE(form->session().SessionHandle);

    dialogs.clear();
    quickConnect(QStringLiteral("0.0.0.0"), quill::test::ClosedPort());  // 7 characters: tried
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Connection to server failed")});
    EXPECT_EQ(log()[1], QStringLiteral(" > Connecting to: 0.0.0.0..."));

    dialogs.clear();
    auto* pass = child<QLineEdit>("txtpass");
    QTest::keyClick(pass, Qt::Key_Return);  // Enter in a field connects too
    settle();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Connection to server failed")});

    dialogs.clear();
    child<QPlainTextEdit>("txtInfo")->setPlainText(QStringLiteral("kept"));
    quickConnect(QStringLiteral("0.0.0."), server.port());  // 6 characters
    ASSERT_EQ(dialogs.messages(), QStringList{QStringLiteral("Wrong adress!")});
    EXPECT_EQ(dialogs.lastMessage()->icon, MessageIcon::None);
    EXPECT_EQ(child<QPlainTextEdit>("txtInfo")->toPlainText(), QStringLiteral("kept"));

    for (const char* port : {"0", "65536", "21x", ""}) {
        dialogs.clear();
        child<QLineEdit>("txtserver")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>("txtport")->setText(QString::fromLatin1(port));
        QTest::mouseClick(child<QPushButton>("Command4"), Qt::LeftButton);
        ASSERT_EQ(dialogs.messages().size(), 1) << port;
        EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("1 to 65535")));
        EXPECT_EQ(dialogs.lastMessage()->icon, MessageIcon::Exclamation);
        EXPECT_EQ(child<QPlainTextEdit>("txtInfo")->toPlainText(), QStringLiteral("kept"));
    }

    dialogs.clear();
    form->session().sessionOpener = [](std::string) { return nullptr; };
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_EQ(dialogs.messages(), QStringList{QStringLiteral("Connection to service failed!")});
    EXPECT_EQ(dialogs.lastMessage()->icon, MessageIcon::Exclamation);
    EXPECT_EQ(child<QPlainTextEdit>("txtInfo")->toPlainText(),
              QStringLiteral("Connection to service failed.\n"));
}

TEST_F(FrmmainTest, SilentServerFailsWithinTheTimeOut) {
    quill::test::SilentServer silent;
    QElapsedTimer timer;
    timer.start();
    quickConnect(QStringLiteral("127.0.0.1"), silent.port());
    EXPECT_LT(timer.elapsed(), 8000);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Connection to server failed")});
    EXPECT_TRUE(log().contains(QStringLiteral(" > Connection to server failed.")));
}

TEST_F(FrmmainTest, OpeningFoldersRefreshAndDisconnect) {
    std::filesystem::create_directories(serverRoot / "www" / "img");
    std::filesystem::create_directories(serverRoot / "www" / "css");
    WriteBytes(serverRoot / "www" / "page.html", "p");
    FtpServer server(serverRoot.path());
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(form->session().connected());

    QTreeWidgetItem* www = treeNode(QStringLiteral("www"));
    ASSERT_TRUE(www);
    clickNode(www);
    EXPECT_EQ(form->session().RemotePath, "/www/");
    EXPECT_EQ(form->session().SearchPattern, "/www/*.*");
    EXPECT_EQ(child<QLabel>("Label3")->text(), QStringLiteral("/www/*.*"));
    EXPECT_EQ(fileNames(), QStringList{QStringLiteral("page.html")});
    ASSERT_EQ(www->childCount(), 2);
    EXPECT_TRUE(www->isExpanded());
    EXPECT_EQ(treeNode(QStringLiteral("img"))->data(0, frmmain::kKeyRole).toByteArray(),
              QByteArray("/www/img/"));

    // Opening it again replaces its children: no duplicates.
    clickNode(www);
    EXPECT_EQ(www->childCount(), 2);
    // Refresh (menu and tool bar) lists the selected folder again.
    std::filesystem::create_directories(serverRoot / "www" / "js");
    trigger("zRemRef");
    EXPECT_EQ(www->childCount(), 3);
    WriteBytes(serverRoot / "www" / "new.css", "c");
    trigger("Reload2");
    EXPECT_EQ(fileNames().size(), 2);
    EXPECT_TRUE(form->session().connected());

    trigger("zDisconnect");
    EXPECT_FALSE(form->session().connected());
    EXPECT_EQ(log().last(), QString());
    EXPECT_EQ(log()[log().size() - 2], QStringLiteral(" > Server disconnected."));
    // Both panes keep their contents.
    EXPECT_EQ(fileNames().size(), 2);
    EXPECT_EQ(www->childCount(), 3);

    dialogs.clear();
    trigger("zRemRef");
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Not connected to any server!")});
    EXPECT_EQ(dialogs.lastMessage()->icon, MessageIcon::Critical);

    // Opening a folder while disconnected moves RemotePath, clears its
    // children and then reports that there is no connection.
    dialogs.clear();
    clickNode(treeNode(QStringLiteral("img")));
    EXPECT_EQ(form->session().RemotePath, "/www/img/");
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("You are not connected to any server")});
    EXPECT_EQ(dialogs.lastMessage()->icon, MessageIcon::Critical);

    // Disconnect without a connection still logs.
    trigger("zDisconnect");
    EXPECT_EQ(log()[log().size() - 2], QStringLiteral(" > Server disconnected."));
}

TEST_F(FrmmainTest, SortAlternatesOnEveryHeaderClick) {
    WriteBytes(serverRoot / "B.txt", std::string(3000, 'b'));
    WriteBytes(serverRoot / "a.txt", std::string(2000, 'a'));
    WriteBytes(serverRoot / "c.txt", std::string(1000, 'c'));
    FtpServer server(serverRoot.path());
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_EQ(fileNames().size(), 3);
    auto* header = child<QTreeView>("ListView2")->header();
    auto clickHeader = [&](int column) {
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    clickHeader(0);
    EXPECT_EQ(fileNames(), (QStringList{QStringLiteral("c.txt"), QStringLiteral("B.txt"),
                                        QStringLiteral("a.txt")}));
    clickHeader(0);  // names sort as the list shows them, ignoring case
    EXPECT_EQ(fileNames(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("B.txt"),
                                        QStringLiteral("c.txt")}));
    clickHeader(1);  // continues the alternation: descending by size
    EXPECT_EQ(fileNames(), (QStringList{QStringLiteral("B.txt"), QStringLiteral("a.txt"),
                                        QStringLiteral("c.txt")}));
    // Later listings stay sorted by the chosen column and order.
    WriteBytes(serverRoot / "d.txt", std::string(4000, 'd'));
    trigger("zRemRef");
    // No node selected: nothing happens.
    EXPECT_EQ(fileNames(), (QStringList{QStringLiteral("B.txt"), QStringLiteral("a.txt"),
                                        QStringLiteral("c.txt")}));
    clickNode(child<QTreeWidget>("TView1")->topLevelItem(0));
    // 4000 > 3000 > 2000 > 1000 bytes.
    EXPECT_EQ(fileNames(), (QStringList{QStringLiteral("d.txt"), QStringLiteral("B.txt"),
                                        QStringLiteral("a.txt"), QStringLiteral("c.txt")}));
}

TEST_F(FrmmainTest, HostileNamesAreLeftOutWithALogEntry) {
    FtpServerOptions options;
    options.noMlst = true;
    options.extraListLines = {"drwxr-xr-x   2 u g 0 Jan 02  2020 ../x",
                              "drwxr-xr-x   2 u g 0 Jan 02  2020 a/b",
                              "drwxr-xr-x   2 u g 0 Jan 02  2020 ..",
                              "-rw-r--r--   1 u g 7 Jan 02  2020 ../../etc/passwd"};
    FtpServer server(serverRoot.path(), options);
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(form->session().connected());
    // ".." is the parent's usual entry, left out without a word.
    EXPECT_EQ(child<QTreeWidget>("TView1")->topLevelItem(0)->childCount(), 0);
    EXPECT_TRUE(fileNames().isEmpty());
    const QStringList entries = log();
    for (const char* name : {"../x", "a/b", "../../etc/passwd"}) {
        EXPECT_TRUE(entries.contains(QStringLiteral(" > Left out of the listing: \"") +
                                     QString::fromLatin1(name) +
                                     QStringLiteral("\" (the name holds a \"/\", a NUL or a "
                                                    "line break)")))
            << name;
    }
    EXPECT_TRUE(entries.contains(QStringLiteral(" > Data transfer completed succesfully.")));
}

// Control characters of names are shown, so none hides later log entries
// from a screen reader or forges a line; lines beyond the first 20 left out
// are only counted.
TEST_F(FrmmainTest, ControlCharactersInNamesAreShownVisibly) {
    const std::string file = "-rw-r--r-- 1 u g 7 Jan 02  2020 ";
    const QString named = QStringLiteral("\" (the name holds a \"/\", a NUL or a line break)");
    const QString unread = QStringLiteral("\" (the line could not be read)");
    const std::pair<std::string, QString> cases[] = {
        {file + "a<NUL>b", QStringLiteral("a\\0b") + named},
        {file + "c\r\n > Data transfer completed succesfully.",
         QStringLiteral("c\\x0A > Data transfer completed succesfully.\" (the name holds a "
                        "line break)")},
        {"junk\x1b[2J", QStringLiteral("junk\\x1B[2J") + unread},
        {"junk\x7f\t", QStringLiteral("junk\\x7F\\x09") + unread},
        {"junk \u00fcn\u00ef", QStringLiteral("junk \u00fcn\u00ef") + unread}};
    FtpServerOptions options;
    options.noMlst = true;
    for (const auto& [line, shown] : cases) {
        options.extraListLines.push_back(line);
    }
    options.extraListLines.resize(std::size(cases) + 20, "filler");
    options.extraListLines.push_back("drwxr-xr-x 2 u g 0 Jan 02  2020 e\x1b[2Jf");
    WriteBytes(serverRoot / "g\x1bh", "x");
    FtpServer server(serverRoot.path(), options);
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    const QStringList entries = log();
    for (const auto& [line, shown] : cases) {
        EXPECT_TRUE(entries.contains(QStringLiteral(" > Left out of the listing: \"") + shown))
            << shown.toStdString();
    }
    EXPECT_TRUE(entries.contains(QStringLiteral(" > 5 more lines were left out of the listing.")));
    EXPECT_EQ(entries.count(QStringLiteral(" > Data transfer completed succesfully.")), 1);

    // Such a name cannot be put in an address: the download says so, and
    // nothing claims the connection was lost.
    child<QPlainTextEdit>("txtInfo")->clear();
    const QModelIndex escaped = fileItem(QStringLiteral("g\x1bh"));
    ASSERT_TRUE(escaped.isValid());
    child<QTreeView>("ListView2")->setCurrentIndex(escaped);
    runBatch("zRemDown");
    const QString downLog = log().join(u'|');
    EXPECT_TRUE(downLog.contains(QStringLiteral("The name holds a control character")) &&
                !downLog.contains(QStringLiteral("re-established")))
        << downLog.toStdString();
    EXPECT_FALSE(std::filesystem::exists(programFolder / "g\x1bh"));

    clickNode(treeNode(QStringLiteral("e\x1b[2Jf")));
    dialogs.clear();
    dialogs.answerYes(false);
    trigger("zRemDF");
    EXPECT_EQ(
        dialogs.questions(),
        QStringList{QStringLiteral("Are you sure to remove this folder: \"e\\x1B[2Jf\"?\r\n")});
}

TEST_F(FrmmainTest, ConnectingAgainClosesTheEarlierConnection) {
    WriteBytes(serverRoot / "one.txt", "1");
    // The first server takes one client at a time (a control and a data
    // connection): coming back to it works only if the client's earlier
    // connection to it was really closed.
    FtpServerOptions single;
    single.maxConnections = 2;
    FtpServer first(serverRoot.path(), single);
    TempDir otherRoot;
    WriteBytes(otherRoot / "two.txt", "2");
    FtpServer second(otherRoot.path());
    quickConnect(QStringLiteral("127.0.0.1"), first.port());
    EXPECT_EQ(fileNames(), QStringList{QStringLiteral("one.txt")});
    ASSERT_TRUE(form->session().connected());
    quickConnect(QStringLiteral("127.0.0.1"), second.port());
    EXPECT_EQ(fileNames(), QStringList{QStringLiteral("two.txt")})
        << log().join(u'|').toStdString();
    EXPECT_TRUE(form->session().connected());
    EXPECT_EQ(child<QTreeWidget>("TView1")->topLevelItemCount(), 1);

    QTest::qWait(300);  // let the first server see the close
    dialogs.clear();
    quickConnect(QStringLiteral("127.0.0.1"), first.port());
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(u'|').toStdString();
    EXPECT_EQ(fileNames(), QStringList{QStringLiteral("one.txt")});
}

// Message boxes that stay open for a while, running their own event loop as
// real ones do, so timers fire while the user reads them.
class SlowReaderDialogs final : public Dialogs {
public:
    void message(const QString& text, MessageIcon icon, const QString& title) override {
        shown.message(text, icon, title);
        QTest::qWait(2500);
    }
    bool askYesNo(const QString& text, const QString& title) override {
        return shown.askYesNo(text, title);
    }
    std::optional<QString> input(const QString& prompt, const QString& title,
                                 const QString& defaultText) override {
        return shown.input(prompt, title, defaultText);
    }
    std::optional<QString> saveFileName(const QString& filter, const QString& title) override {
        return shown.saveFileName(filter, title);
    }
    OverwriteAnswer askOverwrite(const OverwriteQuestion& question) override {
        return shown.askOverwrite(question);
    }
    std::optional<PublishTarget> askPublishTarget(const QStringList& sites,
                                                  const QMap<QString, QString>& folders) override {
        return shown.askPublishTarget(sites, folders);
    }
    quill::test::FakeDialogs shown;
};

TEST(FrmmainSlowReader, QuickConnectFailureReadSlowlyIsSafe) {
    TempDir folder;
    SlowReaderDialogs slow;
    QtClipboard clipboard;
    quill::test::FakeShell shell;
    AppContext context{folder.path(), slow, clipboard, shell};
    frmmain form(context);
    form.show();
    FindNamed<QLineEdit>(form, "txtserver")->setText(QStringLiteral("127.0.0.1"));
    FindNamed<QLineEdit>(form, "txtport")->setText(QString::number(quill::test::ClosedPort()));
    QTest::mouseClick(FindNamed<QPushButton>(form, "Command4"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !slow.shown.messages().isEmpty(); }, 5000));
    EXPECT_EQ(slow.shown.messages(), QStringList{QStringLiteral("Connection to server failed")});
    EXPECT_TRUE(WaitFor([&] { return form.findChild<FrmConnect*>() == nullptr; }, 5000))
        << "no site manager is left after the attempt";
    EXPECT_FALSE(form.session().connected());
}

TEST_F(FrmmainTest, CloseEndsTheSessionAndAsksForForm1) {
    FtpServer server(serverRoot.path());
    QSignalSpy spy(form.get(), &frmmain::showForm1Requested);
    trigger("zAbout");
    EXPECT_EQ(spy.count(), 1);
    trigger("DelFile2");
    EXPECT_EQ(spy.count(), 2);
    form->Toolbar1_ButtonClick(QStringLiteral("delfile2"));  // keys are exact
    EXPECT_EQ(spy.count(), 2);
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(form->session().connected());
    trigger("zEnd");
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->session().connected());
    EXPECT_FALSE(form->session().SessionHandle);
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(FrmmainTest, TwentyThousandEntries) {
    for (int i = 0; i < 20000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file%05d.htm", i);
        WriteBytes(serverRoot / name, "");
    }
    FtpServer server(serverRoot.path());
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(form->session().connected());
    QElapsedTimer timer;
    timer.start();
    child<QTreeWidget>("TView1")->clearSelection();
    form->Refresh();  // nothing selected: no listing
    EXPECT_FALSE(form->busy());
    clickNode(child<QTreeWidget>("TView1")->topLevelItem(0));
    const auto elapsed = timer.elapsed();
    EXPECT_EQ(fileNames().size(), 20000);
    std::printf("listing 20000 entries and filling the list: %lld ms (debug, sanitizers)\n",
                static_cast<long long>(elapsed));
}

TEST_F(FrmmainTest, CommandsAnswerWhenNotConnected) {
    const std::pair<const char*, const char*> cases[] = {
        {"zRemNF", "Not connected to any server"},
        {"zRemDF", "Not connected to any Server!"},
        {"zRemDS", "Not connected to any server!"},
        {"zRemRS", "Not connected to any server!"},
        {"zRemDown", "Not connected to any server!"},
        {"zLokUp", "Not connected to any server!"},
        {"chmod", "Not connected to any server!"},
        {"zRemRef", "Not connected to any server!"},
        {"DelFolder2", "Not connected to any server"},
        {"Rename2", "Not connected to any server!"},
        {"Upload", "Not connected to any server!"},
        {"NewFolder2", "Not connected to any server!"}};
    for (const auto& [command, message] : cases) {
        dialogs.clear();
        trigger(command);
        EXPECT_EQ(dialogs.messages(), QStringList{QString::fromLatin1(message)}) << command;
        EXPECT_EQ(dialogs.lastMessage()->icon, MessageIcon::Critical) << command;
    }
}

TEST_F(FrmmainTest, RemoteFolderAndFileOperations) {
    std::filesystem::create_directories(serverRoot / "www" / "img");
    WriteBytes(serverRoot / "www" / "img" / "keep.gif", "g");
    WriteBytes(serverRoot / "www" / "a.htm", "a");
    FtpServer server(serverRoot.path());
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    clickNode(treeNode(QStringLiteral("www")));
    ASSERT_EQ(form->session().RemotePath, "/www/");

    // New folder: the name typed, refused names, a folder that exists.
    dialogs.answerInput(QStringLiteral("new 100%#"));
    trigger("zRemNF");
    EXPECT_TRUE(std::filesystem::is_directory(serverRoot / "www" / "new 100%#"));
    EXPECT_TRUE(treeNode(QStringLiteral("new 100%#")));
    EXPECT_TRUE(
        log().contains(QStringLiteral(" > Sending request to create folder: \"/www/new 100%#\"")));
    EXPECT_TRUE(log().contains(QStringLiteral(" > Folder created.")));
    for (const char* bad : {"a/b", "..", "two\nlines"}) {
        dialogs.clear();
        dialogs.answerInput(QString::fromLatin1(bad));
        trigger("DelFolder2");  // the tool bar's "Add folder"
        ASSERT_EQ(dialogs.messages().size(), 1) << bad;
        EXPECT_EQ(dialogs.lastMessage()->icon, MessageIcon::Exclamation);
    }
    dialogs.clear();
    dialogs.answerInput(QStringLiteral("img"));
    trigger("zRemNF");
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("An error osccured while creating folder!")});
    EXPECT_EQ(log()[log().size() - 2],
              QStringLiteral(" > An error osccured while creating folder!"));

    // Remove folder: refused while it holds files, then gone; the parent is
    // selected and listed.
    dialogs.clear();
    clickNode(treeNode(QStringLiteral("img")));
    dialogs.answerYes(true);
    trigger("zRemDF");
    EXPECT_EQ(dialogs.questions(),
              QStringList{QStringLiteral("Are you sure to remove this folder: \"img\"?\r\n")});
    EXPECT_EQ(
        dialogs.messages(),
        QStringList{QStringLiteral("An error occured! Make sure that folder contains no files")});
    EXPECT_TRUE(
        log().contains(QStringLiteral(" > Sending request to remove folder: \"..\\www\\img\"")));
    std::filesystem::remove(serverRoot / "www" / "img" / "keep.gif");
    dialogs.clear();
    dialogs.answerYes(true);
    QTest::keyClick(child<QTreeWidget>("TView1"), Qt::Key_Delete);  // the Delete key
    settle();
    EXPECT_FALSE(std::filesystem::exists(serverRoot / "www" / "img"));
    EXPECT_TRUE(log().contains(QStringLiteral(" > Request accomplished successfuly.")));
    EXPECT_EQ(child<QTreeWidget>("TView1")->currentItem(), treeNode(QStringLiteral("www")));
    EXPECT_FALSE(treeNode(QStringLiteral("img")));
    dialogs.clear();
    child<QTreeWidget>("TView1")->setCurrentItem(child<QTreeWidget>("TView1")->topLevelItem(0));
    trigger("zRemDF");
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("This is the root folder that can not be removed!")});

    // Rename: same extension asks nothing; a new one asks, and No keeps it.
    clickNode(treeNode(QStringLiteral("www")));
    form->ListView2_AfterLabelEdit("a.htm", QStringLiteral("-b.htm"));
    settle();
    EXPECT_TRUE(std::filesystem::exists(serverRoot / "www" / "-b.htm"));
    EXPECT_TRUE(log().contains(QStringLiteral(" > File renamed to: \"/www/-b.htm\"")));
    dialogs.clear();
    dialogs.answerYes(false);
    form->ListView2_AfterLabelEdit("-b.htm", QStringLiteral("-b.html"));
    settle();
    EXPECT_EQ(dialogs.questions(),
              QStringList{QStringLiteral(
                  "Are you sure to exchange the file extension from: \"htm\" to: \"html\"")});
    EXPECT_TRUE(std::filesystem::exists(serverRoot / "www" / "-b.htm"));
    // Renaming onto a name the folder shows would replace that file.
    WriteBytes(serverRoot / "www" / "other.htm", "other");
    form->Refresh();
    settle();
    dialogs.clear();
    form->ListView2_AfterLabelEdit("-b.htm", QStringLiteral("other.htm"));
    settle();
    EXPECT_EQ(dialogs.messages(),
              QStringList{
                  QStringLiteral("More than one file with the same name in one folder? no way!")});
    EXPECT_EQ(ReadBytes(serverRoot / "www" / "other.htm"), "other");
    dialogs.clear();
    form->ListView2_AfterLabelEdit("gone.htm", QStringLiteral("x.htm"));
    settle();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Can't accomplishe request!")});
    EXPECT_TRUE(log().contains(QStringLiteral(" > request accomplished with no success at all!")));
}

TEST_F(FrmmainTest, DeleteStopsAtTheFirstFailureAndPropertiesChangeTheMode) {
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        WriteBytes(serverRoot / name, name);
    }
    FtpServer server(serverRoot.path());
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    dialogs.clear();
    trigger("zRemDS");
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("No file is selected to be deleted!!")});
    EXPECT_EQ(dialogs.lastMessage()->icon, MessageIcon::Information);

    // Properties on a selected file sends SITE CHMOD on the connection.
    selectFile(QStringLiteral("1.txt"));
    dialogs.answerInput(QStringLiteral("9x"));
    dialogs.clear();
    trigger("chmod");
    EXPECT_EQ(dialogs.inputs(),
              QStringList{QStringLiteral("Please input new ch-mod for \"1.txt\":")});
    ASSERT_EQ(dialogs.messages().size(), 1);  // not octal: refused
    dialogs.answerInput(QStringLiteral("600"));
    trigger("chmod");
    EXPECT_EQ(
        std::filesystem::status(serverRoot / "1.txt").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(child<QPlainTextEdit>("txtInfo")->toPlainText().contains(
        QStringLiteral("\nSITE CHMOD 600 1.txt\n")));

    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        selectFile(QString::fromLatin1(name));
    }
    std::filesystem::remove(serverRoot / "2.txt");  // the second one fails
    dialogs.clear();
    dialogs.answerYes(true);
    QTest::keyClick(child<QTreeView>("ListView2"), Qt::Key_Delete);
    settle();
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("An error occured while deleting file!")});
    EXPECT_FALSE(std::filesystem::exists(serverRoot / "1.txt"));
    EXPECT_TRUE(std::filesystem::exists(serverRoot / "3.txt"));
    const QStringList entries = log();
    const auto at = entries.indexOf(QStringLiteral(" > Sending request."));
    ASSERT_GE(at, 0);
    EXPECT_EQ(entries.mid(at, 6),
              (QStringList{QStringLiteral(" > Sending request."),
                           QStringLiteral(" > Deleting: \"/1.txt\""), QStringLiteral(" > OK"),
                           QStringLiteral(" > Deleting: \"/2.txt\""),
                           QStringLiteral(" > An error occured while deleting file!"), QString()}));
    EXPECT_EQ(fileNames().size(), 3);  // no refresh after a failure
}

// The window stays alive while a server drips its listing; Stop ends it,
// and a listing that failed is never logged as a success.
TEST_F(FrmmainTest, SlowListingsCanBeStoppedAndFailuresAreNotSuccesses) {
    WriteBytes(serverRoot / "a.txt", "a");
    WriteBytes(serverRoot / "b.txt", "b");
    FtpServerOptions options;
    options.dripSeconds = 2;
    FtpServer server(serverRoot.path(), options);
    child<QLineEdit>("txtserver")->setText(QStringLiteral("127.0.0.1"));
    child<QLineEdit>("txtport")->setText(QString::number(server.port()));
    child<QLineEdit>("txtuser")->setText(QStringLiteral("user"));
    child<QLineEdit>("txtpass")->setText(QStringLiteral("secret"));
    QTest::mouseClick(child<QPushButton>("Command4"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor(
        [&] { return log().contains(QStringLiteral(" > Opening folder: \"/*.*\"")); }, 5000));
    EXPECT_TRUE(form->busy());
    EXPECT_TRUE(child<QPushButton>("cmdStop")->isEnabled());
    EXPECT_FALSE(child<QAction>("zRemRef")->isEnabled());  // one command at a time
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    QTest::qWait(500);
    EXPECT_GE(ticks, 5) << "the window's event loop runs during the listing";
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(child<QPushButton>("cmdStop"), Qt::LeftButton);
    settle(3000);
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(log().mid(log().size() - 3),
              (QStringList{QStringLiteral(" > Stopped by the user"),
                           QStringLiteral(" > Data transfer failed."), QString()}));
    EXPECT_FALSE(log().contains(QStringLiteral(" > Data transfer completed succesfully.")));
    EXPECT_TRUE(form->session().connected());
}

TEST_F(FrmmainTest, ALostReplyIsNotRetriedAndTheListShowsTheTruth) {
    WriteBytes(serverRoot / "gone.txt", "g");
    FtpServerOptions options;
    options.dropAfter = "DELE";
    FtpServer server(serverRoot.path(), options);
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    child<QTreeWidget>("TView1")->setCurrentItem(child<QTreeWidget>("TView1")->topLevelItem(0));
    selectFile(QStringLiteral("gone.txt"));
    dialogs.answerYes(true);
    trigger("zRemDS");
    ASSERT_TRUE(WaitFor([&] { return fileNames().isEmpty() && !form->busy(); }, 5000))
        << log().join(u'|').toStdString();
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("An error occured while deleting file!")});
    EXPECT_FALSE(std::filesystem::exists(serverRoot / "gone.txt"));
}

}  // namespace

namespace {

std::string Pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + i / 1024 + static_cast<std::size_t>(seed)) & 0xff);
    }
    return bytes;
}

// Upload and download through the menus and the tool bar: the transfer
// window shows the batch, the log has every step and the list is refreshed.
TEST_F(FrmmainTest, UploadAndDownloadBatchesThroughTheTransferWindow) {
    const std::string a = Pattern(1536, 'a');
    const std::string b = Pattern(300000, 'b');
    WriteBytes(programFolder / "a.htm", a);
    WriteBytes(programFolder / "b b.htm", b);
    FtpServer server(serverRoot.path());
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    form->localPane()->RefreshLocalList();
    const QString local = QString::fromStdString(form->localPane()->LocalPath());

    // Nothing selected: the messages, nothing queued.
    dialogs.clear();
    trigger("zLokUp");
    trigger("zRemDown");
    EXPECT_EQ(dialogs.messages(), (QStringList{QStringLiteral("No files selected!!"),
                                               QStringLiteral("No file selected!!")}));
    EXPECT_FALSE(form->findChild<frmProg*>());

    dialogs.clear();
    child<QPlainTextEdit>("txtInfo")->clear();
    selectAll("ListView1");
    runBatch("Upload");
    EXPECT_TRUE(ReadBytes(serverRoot / "a.htm") == a);
    EXPECT_TRUE(ReadBytes(serverRoot / "b b.htm") == b);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Data transfer completed.")});
    EXPECT_EQ(ended[QStringLiteral("Label2")], QStringLiteral("Status:       /2"));
    EXPECT_EQ(ended[QStringLiteral("lbCount")], QStringLiteral("2"));
    EXPECT_EQ(ended[QStringLiteral("Label4")], QStringLiteral("Bytes send:"));
    EXPECT_EQ(ended[QStringLiteral("Command3")], QStringLiteral("Upload"));
    EXPECT_EQ(ended[QStringLiteral("Label1")],
              QStringLiteral("Uploading file: b b.htm / 300000 bytes."));
    EXPECT_EQ(ended[QStringLiteral("lbCelkem")], QStringLiteral("294.47 Kb"));
    EXPECT_EQ(ended[QStringLiteral("lbFar")], QStringLiteral("294.47 Kb"));
    EXPECT_EQ(ended[QStringLiteral("lbLeft")], QStringLiteral("0 Kb"));
    EXPECT_EQ(ended[QStringLiteral("ProgressBar2")],
              QStringLiteral("301536/%1").arg(std::llround(301536 * 1.024)));
    const QStringList upLog = log();
    const QStringList expected{
        QStringLiteral(" > Colecting files information:"),
        QStringLiteral("1.) a.htm"),
        QStringLiteral("2.) b b.htm"),
        QStringLiteral(" > Begining data transfer..."),
        QStringLiteral(" > Uploading from: ") + local + QStringLiteral("a.htm, to: /a.htm"),
        QStringLiteral(" > OK"),
        QStringLiteral(" > Begining data transfer..."),
        QStringLiteral(" > Uploading from: ") + local + QStringLiteral("b b.htm, to: /b b.htm"),
        QStringLiteral(" > OK")};
    ASSERT_GE(upLog.size(), expected.size());
    EXPECT_EQ(upLog.mid(0, expected.size()), expected);
    EXPECT_EQ(fileNames(), (QStringList{QStringLiteral("a.htm"), QStringLiteral("b b.htm")}))
        << "the server's list is refreshed";

    // Download: a new file and one that replaces the local copy.
    WriteBytes(serverRoot / "c.htm", Pattern(5000, 'c'));
    WriteBytes(programFolder / "a.htm", "older");
    trigger("zRemRef");
    dialogs.clear();
    child<QPlainTextEdit>("txtInfo")->clear();
    auto* remoteList = child<QTreeView>("ListView2");
    remoteList->clearSelection();
    selectFile(QStringLiteral("a.htm"));
    selectFile(QStringLiteral("c.htm"));
    remoteList->selectionModel()->setCurrentIndex(fileItem(QStringLiteral("c.htm")),
                                                  QItemSelectionModel::NoUpdate);
    dialogs.answerOverwrite(OverwriteAnswer::Replace);
    runBatch("NewFolder2");  // the tool bar's "Download"
    EXPECT_TRUE(ReadBytes(programFolder / "a.htm") == a);
    EXPECT_TRUE(ReadBytes(programFolder / "c.htm") == ReadBytes(serverRoot / "c.htm"));
    EXPECT_EQ(ended[QStringLiteral("Label2")], QStringLiteral("File:             /2"));
    EXPECT_EQ(ended[QStringLiteral("Label4")], QStringLiteral("Bytes received:"));
    EXPECT_EQ(ended[QStringLiteral("Command3")], QStringLiteral("Download"));
    EXPECT_EQ(ended[QStringLiteral("Label1")],
              QStringLiteral("Downloading File: c.htm / 5000 bytes."));
    const QStringList downLog = log();
    EXPECT_EQ(downLog.mid(0, 4),
              (QStringList{QStringLiteral(" > Colecting informations about files:"),
                           QStringLiteral("1.) /a.htm"), QStringLiteral("2.) /c.htm"),
                           QStringLiteral(" > Accomplishing data transfer...")}));
    EXPECT_TRUE(downLog.contains(QStringLiteral(" > Downloading from: /c.htm, to: ") + local +
                                 QStringLiteral("c.htm")));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Data transfer completed.")});
    auto* localList = child<QTreeView>("ListView1");
    EXPECT_TRUE(test::RowNamed(*localList, QStringLiteral("c.htm")).isValid())
        << "the local list is refreshed";

    // A current item with nothing selected queues nothing.
    dialogs.clear();
    remoteList->clearSelection();
    remoteList->selectionModel()->setCurrentIndex(fileItem(QStringLiteral("a.htm")),
                                                  QItemSelectionModel::NoUpdate);
    runBatch("zRemDown");
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Data transfer completed.")});
    // The same for an upload, after which the server's list is refreshed.
    dialogs.clear();
    child<QPlainTextEdit>("txtInfo")->clear();
    localList->setCurrentIndex(localList->model()->index(0, 0));
    localList->clearSelection();
    runBatch("zLokUp");
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Data transfer completed.")});
    EXPECT_EQ(log().mid(0, 2), (QStringList{QStringLiteral(" > Colecting files information:"),
                                            QStringLiteral(" > Transfering data...")}));
}

// A saved site reopens the remote and local folders last used there, or its
// login folder once the remote one is gone; the local pane reopens the folder
// it showed last. Quick connections leave no trace.
TEST_F(FrmmainTest, FoldersAreRememberedAcrossARestart) {
    const std::filesystem::path work = programFolder / "work";
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(serverRoot / "sub");
    WriteBytes(serverRoot / "sub" / "in.htm", "in");
    WriteBytes(serverRoot / "top.htm", "top");
    FtpServer server(serverRoot.path());
    SiteProfile profile{"my site", "127.0.0.1", "user", "secret", std::to_string(server.port())};
    ASSERT_TRUE(SiteProfiles(programFolder.path()).Save(profile));
    const auto restart = [&] {
        form.reset();
        form = std::make_unique<frmmain>(context);
        form->show();
    };
    const auto connectToSite = [&] {
        form->Connect(*ConnectRequestFor(profile));
        settle();
        settle();
    };
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    connectToSite();
    clickNode(treeNode(QStringLiteral("sub")));
    form->localPane()->setFolder(work);
    const std::string local = work.native() + "/";
    EXPECT_EQ(ReadBytes(programFolder / ".folders"),
              "local\t" + local + "\nsite\tmy site\t/sub/\t" + local + "\n");

    restart();
    EXPECT_EQ(form->localPane()->LocalPath(), local);
    form->localPane()->setFolder(programFolder.path());
    connectToSite();
    EXPECT_EQ(form->session().RemotePath, "/sub/");
    EXPECT_EQ(fileNames(), QStringList{QStringLiteral("in.htm")});
    EXPECT_EQ(form->localPane()->LocalPath(), local);

    std::filesystem::remove_all(serverRoot / "sub");
    std::filesystem::remove_all(work);
    restart();
    EXPECT_EQ(form->localPane()->LocalPath(), programFolder.path().native() + "/");
    connectToSite();
    EXPECT_EQ(form->session().RemotePath, "/");
    EXPECT_EQ(fileNames(), QStringList{QStringLiteral("top.htm")});
    EXPECT_TRUE(log().contains(QStringLiteral(" > The folder last used here is gone: \"/sub/\"")));
}

// The local pane's rows and a file manager's files dropped on the server's
// panes upload, the server's rows dropped on the local pane download: each
// into the folder under the drop, through the transfer window.
TEST_F(FrmmainTest, DropsMoveFilesIntoTheFolderUnderThem) {
    const std::string a = Pattern(2000, 'a');
    const std::string c = Pattern(3000, 'c');
    TempDir elsewhere;
    WriteBytes(programFolder / "a.htm", a);
    WriteBytes(elsewhere / "x y.htm", a);
    std::filesystem::create_directories(programFolder / "sub");
    std::filesystem::create_directories(serverRoot / "sub");
    WriteBytes(serverRoot / "c.htm", c);
    form->localPane()->RefreshLocalList();
    auto* localList = child<QTreeView>("ListView1");
    auto* remoteList = child<QTreeView>("ListView2");
    auto* dir1 = child<QListWidget>("Dir1");
    auto* tree = child<QTreeWidget>("TView1");
    const auto rows = [](QTreeView* view, const QString& name) {
        test::SelectRows(*view, {name});
        return view->model()->mimeData(view->selectionModel()->selectedRows());
    };
    const auto localRows = [&] { return rows(localList, QStringLiteral("a.htm")); };
    const auto remoteRows = [&] { return rows(remoteList, QStringLiteral("c.htm")); };
    const auto fileManager = [&] {
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/uri-list"),
                      "# a comment\r\n" +
                          QUrl::fromLocalFile(Qs((elsewhere / "x y.htm").native())).toEncoded() +
                          "\r\n" + QUrl::fromLocalFile(Qs(elsewhere.path().native())).toEncoded() +
                          "\r\nhttp://127.0.0.1/z.htm\r\n");
        return data;
    };
    const QPoint top(4, 4);

    std::unique_ptr<QMimeData> data(localRows());
    ASSERT_TRUE(drop(remoteList->viewport(), data.get(), top));
    ASSERT_TRUE(WaitFor([&] { return !dialogs.messages().isEmpty(); }));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Not connected to any server!")});

    FtpServer server(serverRoot.path());
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    const auto treeFolder = [&] {
        return tree->visualItemRect(treeNode(QStringLiteral("sub"))).center();
    };
    const auto localFolder = [&] {
        return dir1->visualItemRect(dir1->findItems(QStringLiteral("sub"), Qt::MatchExactly)[0])
            .center();
    };
    const struct {
        std::function<QMimeData*()> data;
        QWidget* target;
        std::function<QPoint()> at;
        std::filesystem::path arrives;
        const std::string& bytes;
    } cases[] = {
        {localRows, remoteList->viewport(), [&] { return top; }, serverRoot / "a.htm", a},
        {fileManager, tree->viewport(), treeFolder, serverRoot / "sub" / "x y.htm", a},
        {remoteRows, localList->viewport(), [&] { return top; }, programFolder / "c.htm", c},
        {remoteRows, dir1->viewport(), localFolder, programFolder / "sub" / "c.htm", c},
    };
    for (const auto& drag : cases) {
        SCOPED_TRACE(drag.arrives.string());
        dialogs.clear();
        data.reset(drag.data());
        runBatch([&] { ASSERT_TRUE(drop(drag.target, data.get(), drag.at())); });
        EXPECT_TRUE(ReadBytes(drag.arrives) == drag.bytes);
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Data transfer completed.")});
    }
    EXPECT_TRUE(log().contains(QStringLiteral(" > Left out, not a file: \"") +
                               Qs(elsewhere.path().native()) + QStringLiteral("\"")));
    // A pane does not take its own rows.
    for (const auto& [rowsOf, target] :
         {std::pair{std::function<QMimeData*()>(localRows), localList},
          std::pair{std::function<QMimeData*()>(remoteRows), remoteList}}) {
        data.reset(rowsOf());
        EXPECT_FALSE(drop(target->viewport(), data.get(), top));
    }
}

// Escape in the transfer window cancels: the file being moved is stopped,
// the local copy stays as it was, the rest is not moved.
TEST_F(FrmmainTest, CancelInTheTransferWindow) {
    WriteBytes(serverRoot / "slow.bin", Pattern(3000000, 's'));
    WriteBytes(serverRoot / "a.bin", "a");
    WriteBytes(serverRoot / "z.bin", "z");
    WriteBytes(programFolder / "slow.bin", "old");
    FtpServerOptions options;
    options.rateBytesPerSecond = 200000;
    FtpServer server(serverRoot.path(), options);
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    dialogs.clear();
    selectAll("ListView2");
    dialogs.answerOverwrite(OverwriteAnswer::Replace);
    runBatch("zRemDown", [&](frmProg& prog) {
        ASSERT_TRUE(WaitFor([&] {
            return test::FindNamed<QLabel>(prog, "lbFar")->text() != QStringLiteral("0 Kb") &&
                   !test::FindNamed<QLabel>(prog, "lbFar")->text().isEmpty();
        }));
        EXPECT_TRUE(prog.isVisible());
        EXPECT_TRUE(test::FindNamed<QPushButton>(prog, "Command1")->isEnabled());
        EXPECT_FALSE(test::FindNamed<QPushButton>(prog, "Command3")->isEnabled());
        EXPECT_TRUE(test::FindNamed<QLabel>(prog, "lbLeft")->isVisible());
        prog.close();  // the close box waits for the batch to end
        EXPECT_TRUE(prog.isVisible());
        QTest::keyClick(&prog, Qt::Key_Escape);
    });
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Opertion Canceled.")});
    EXPECT_EQ(ReadBytes(programFolder / "slow.bin"), "old");
    // The files queued after the cancelled one stay on the server.
    const QStringList order = fileNames();
    for (auto i = order.indexOf(QStringLiteral("slow.bin")) + 1; i < order.size(); ++i) {
        EXPECT_FALSE(std::filesystem::exists(programFolder / order[i].toStdString())) << i;
    }
    EXPECT_TRUE(log().contains(QStringLiteral(" > Opertion Canceled.")));
}

// The client window going away mid-batch (the program ends) stops the
// transfer and leaves the local file as it was, what arrived kept aside.
TEST_F(FrmmainTest, ClosingTheClientMidBatchStopsTheTransfer) {
    WriteBytes(serverRoot / "slow.bin", Pattern(3000000, 's'));
    WriteBytes(programFolder / "slow.bin", "old");
    FtpServerOptions options;
    options.rateBytesPerSecond = 200000;
    FtpServer server(serverRoot.path(), options);
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    selectAll("ListView2");
    dialogs.answerOverwrite(OverwriteAnswer::Replace);
    child<QAction>("zRemDown")->trigger();
    QPointer<frmProg> prog = form->findChild<frmProg*>();
    ASSERT_TRUE(prog);
    ASSERT_TRUE(WaitFor([&] { return prog->batch()->currentFileBytes() > 0; }));
    form.reset();
    EXPECT_TRUE(prog.isNull());
    QTest::qWait(200);
    EXPECT_EQ(ReadBytes(programFolder / "slow.bin"), "old");
    std::filesystem::remove(programFolder / ".folders");  // the program's own
    const auto names = test::FolderNames(programFolder.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].starts_with(kTransferTempPrefix)) << "kept to be resumed";
}

// The same window over FTPS and SFTP: a key never seen is asked about with
// its fingerprint and remembered only when accepted; a changed one is
// refused with a warning; the log keeps its entries and no password.
class FrmmainSecureTest : public FrmmainTest, public ::testing::WithParamInterface<FtpProtocol> {};

TEST_P(FrmmainSecureTest, KeysAreAskedRememberedAndAChangedOneRefused) {
    std::string why;
    if (!test::SecureServer::Available(GetParam(), &why)) {
        GTEST_SKIP() << why;
    }
    test::SecureServer server(GetParam());
    WriteBytes(server.files / "f.txt", "f");
    server.handOver();
    const auto trustFile = programFolder.path() / server.trustFile().filename();
    auto connect = [&](std::optional<bool> answer, const QString& password) {
        dialogs.clear();
        child<QComboBox>("cboProtocol")->setCurrentIndex(GetParam() == FtpProtocol::Ftps ? 1 : 2);
        if (answer) {
            dialogs.answerYes(*answer);
        }
        quickConnect(QStringLiteral("127.0.0.1"), server.port(),
                     QString::fromStdString(server.user()), password);
        EXPECT_EQ(dialogs.unusedAnswers(), 0u);
        EXPECT_FALSE(child<QPlainTextEdit>("txtInfo")->toPlainText().contains(password));
    };
    const QString fingerprint = QString::fromStdString(server.fingerprint);

    connect(false, QStringLiteral("secret"));
    ASSERT_EQ(dialogs.questions().size(), 1);
    EXPECT_TRUE(dialogs.questions()[0].contains(fingerprint))
        << dialogs.questions()[0].toStdString();
    EXPECT_FALSE(form->session().connected());
    EXPECT_TRUE(log().contains(QStringLiteral(" > Key not trusted by the user.")));
    EXPECT_FALSE(std::filesystem::exists(trustFile));

    connect(true, QStringLiteral("secret"));
    ASSERT_TRUE(form->session().connected()) << log().join(u'|').toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral(" > Key accepted by the user.")));
    EXPECT_EQ(log().value(1),
              QStringLiteral(" > Connecting to: 127.0.0.1 (") +
                  (GetParam() == FtpProtocol::Ftps ? QStringLiteral("FTPS, explicit TLS")
                                                   : QStringLiteral("SFTP")) +
                  QStringLiteral(")..."));
    EXPECT_EQ(fileNames(), QStringList{QStringLiteral("f.txt")});
    EXPECT_TRUE(std::filesystem::exists(trustFile));
    // A transfer through the transfer window, byte for byte.
    const std::string bytes = Pattern(70000, 'u');
    WriteBytes(programFolder / "up.htm", bytes);
    form->localPane()->RefreshLocalList();
    child<QTreeView>("ListView1")
        ->setCurrentIndex(test::RowNamed(*child<QTreeView>("ListView1"), QStringLiteral("up.htm")));
    dialogs.clear();
    runBatch("zLokUp");
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Data transfer completed.")});
    EXPECT_TRUE(ReadBytes(server.files / "up.htm") == bytes);
    // Remote operations with the same log entries as over FTP.
    dialogs.answerInput(QStringLiteral("new dir"));
    trigger("zRemNF");
    EXPECT_TRUE(std::filesystem::is_directory(server.files / "new dir"));
    EXPECT_TRUE(log().contains(QStringLiteral(" > Folder created.")));
    selectFile(QStringLiteral("up.htm"));
    dialogs.answerInput(QStringLiteral("600"));
    trigger("chmod");
    EXPECT_EQ(std::filesystem::status(server.files / "up.htm").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(child<QPlainTextEdit>("txtInfo")->toPlainText().contains(
        QStringLiteral("\nSITE CHMOD 600 up.htm\n")));
    dialogs.answerYes(true);
    trigger("zRemDS");
    EXPECT_FALSE(std::filesystem::exists(server.files / "up.htm"));
    EXPECT_EQ(dialogs.unusedAnswers(), 0u);
    trigger("zDisconnect");

    // Remembered: no question; a wrong password is only a failed login.
    connect(std::nullopt, QStringLiteral("Wr0ngPassw0rd"));
    EXPECT_TRUE(dialogs.questions().isEmpty());
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Connection to server failed")});

    // Another key remembered for this server: refused, never asked.
    server.rememberOtherKey();
    std::filesystem::copy_file(server.trustFile(), trustFile,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string remembered = ReadBytes(trustFile);
    connect(std::nullopt, QStringLiteral("secret"));
    EXPECT_FALSE(form->session().connected());
    EXPECT_TRUE(dialogs.questions().isEmpty());
    ASSERT_TRUE(dialogs.lastMessage());
    EXPECT_EQ(dialogs.lastMessage()->icon, MessageIcon::Critical);
    EXPECT_TRUE(dialogs.lastMessage()->text.contains(QStringLiteral("has changed")));
    EXPECT_TRUE(dialogs.lastMessage()->text.contains(fingerprint));
    EXPECT_EQ(ReadBytes(trustFile), remembered);
}

INSTANTIATE_TEST_SUITE_P(Protocols, FrmmainSecureTest,
                         ::testing::Values(FtpProtocol::Ftps, FtpProtocol::Sftp),
                         [](const auto& info) { return std::string(ProtocolName(info.param)); });

}  // namespace

namespace {

// Each pane's keys act where the focus is.
TEST_F(FrmmainTest, KeysActOnTheFocusedPane) {
    std::filesystem::create_directories(serverRoot / "www");
    std::filesystem::create_directories(programFolder / "sub");
    WriteBytes(serverRoot / "www" / "a.htm", "a");
    WriteBytes(programFolder / "sub" / "b.txt", "b");
    FtpServer server(serverRoot.path());
    quickConnect(QStringLiteral("127.0.0.1"), server.port());
    clickNode(treeNode(QStringLiteral("www")));
    form->localPane()->setFolder(programFolder / "sub");
    selectAll("ListView1");
    selectAll("ListView2");
    WriteBytes(programFolder / "sub" / "new.txt", "n");
    WriteBytes(serverRoot / "www" / "new.htm", "n");
    dialogs.answerInput(std::nullopt);  // for each new-folder key
    dialogs.answerInput(std::nullopt);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const auto editing = [this](const char* list) {
        return child<QWidget>(list)->findChild<QLineEdit*>();
    };
    const std::tuple<const char*, QKeyCombination, std::function<bool()>> cases[] = {
        {"ListView1", Qt::Key_F2, [&] { return editing("ListView1") != nullptr; }},
        {"ListView2", Qt::Key_F2, [&] { return editing("ListView2") != nullptr; }},
        {"ListView1", Qt::Key_F5,
         [&] {
             return test::RowNamed(*child<QTreeView>("ListView1"), QStringLiteral("new.txt"))
                 .isValid();
         }},
        {"ListView2", Qt::Key_F5, [&] { return fileItem(QStringLiteral("new.htm")).isValid(); }},
        {"Dir1", Qt::CTRL | Qt::SHIFT | Qt::Key_N,
         [&] {
             return dialogs.inputs().endsWith(QStringLiteral("Type a name of the new folder here"));
         }},
        {"TView1", Qt::CTRL | Qt::SHIFT | Qt::Key_N,
         [&] { return dialogs.inputs().endsWith(QStringLiteral("Type name for the new folder")); }},
        {"ListView1", Qt::Key_Backspace,
         [&] { return form->localPane()->folderPath() == programFolder.path(); }},
        {"ListView2", Qt::Key_Backspace,
         [&] { return child<QLabel>("Label3")->text() == QStringLiteral("/*.*"); }},
    };
    for (const auto& [name, key, done] : cases) {
        auto* widget = child<QWidget>(name);
        widget->setFocus();
        QTest::keyClick(widget, key.key(), key.keyboardModifiers());
        settle();
        EXPECT_TRUE(WaitFor(done, 3000)) << name << " " << key.toCombined();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // ends an edit
    }
}

}  // namespace
