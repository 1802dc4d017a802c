// Save dialogs open in a real folder of the user's, never the working folder.
#include "support/QtTestApp.h"
#include "ui/kit/SaveFolder.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(SaveFolder, OpensInDocumentsThenHomeThenTheLastFolderUsed) {
    test::qtTestApp();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The environment belongs to the whole test process, so both values are kept here and put back
    // at the end.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldDocs = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // On Linux Qt looks up the documents folder in user-dirs.dirs under this directory. Left
    // alone, the user's own setting could lead out of the temporary home.
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());

    const QString docs = home.path() + "/Documents";
    // Must run before Documents is created below, as it checks the fallback to home.
    EXPECT_EQ(SaveFolder::suggest("Launch.pdf"), home.path() + "/Launch.pdf")
        << "without a documents folder the home folder, not the working folder";
    ASSERT_TRUE(QDir().mkpath(docs));
    EXPECT_EQ(SaveFolder::suggest("Launch.pdf"), docs + "/Launch.pdf");

    const QString elsewhere = home.path() + "/exports";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    SaveFolder::remember(QString()); // a cancel changes nothing
    EXPECT_EQ(SaveFolder::suggest("a.md"), docs + "/a.md");
    // Takes the path of the saved file and keeps its folder: the next suggestion joins that folder
    // with a different name.
    SaveFolder::remember(elsewhere + "/Launch.pdf");
    EXPECT_EQ(SaveFolder::suggest("a.md"), elsewhere + "/a.md");
    ASSERT_TRUE(QDir(elsewhere).removeRecursively());
    EXPECT_EQ(SaveFolder::suggest("a.md"), docs + "/a.md") << "a folder since removed is passed over";

    qputenv("HOME", oldHome);
    if (oldDocs.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", oldDocs);
}

} // namespace
} // namespace nembit
