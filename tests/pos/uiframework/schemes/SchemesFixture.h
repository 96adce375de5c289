#pragma once
// An embedded database with PRINT_FORMS (the organisation's print-form level is 2), a window
// of its own settings key and a scheme manager of the folder "Display" on it, with the
// document it loads into and saves from.
#include "../../foundation/db/EmbeddedConnect.h"
#include "uiframework/schemes/PatternManager.h"
#include "uiframework/schemes/PatternSaveLoad.h"

#include "foundation/AppGlobals.h"
#include "foundation/KelConst.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"

#include "Isql.h"
#include "TestDatabase.h"

#include <QDomDocument>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {

class TfrmSchemeHost : public TfrmBase {
public:
    explicit TfrmSchemeHost(const QString& key) : TfrmBase(nullptr), FKey(key) {}
    QString FormKey() const override { return FKey; }

private:
    QString FKey;
};

// The document the tests store: a declaration, Cyrillic text, attributes and nesting.
inline const char* kSchemeXml =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Display Model=\"ВКП-80К\" Port=\"COM2\">\n"
    " <Command Name=\"Очистить\" Code=\"0C\"/>\n"
    " <Command Name=\"Итог\"><Text>Сумма: 1 234,50 ₽</Text></Command>\n"
    "</Display>\n";

class SchemesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int n = 0;
        glProgID = pidPOS;
        glAppKey = QStringLiteral("KelPosTest");
        glAppPrintRoot = QStringLiteral("POS");
        db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"),
                                              QStringLiteral("12-pos-logon"), QStringLiteral("22-print-forms")});
        owner = std::make_unique<QObject>();
        con = kel::pos::test::OpenEmbeddedConnect(owner.get(), db->path());
        params = new TglParams(owner.get());
        form = std::make_unique<TfrmSchemeHost>(QStringLiteral("frmSchemes%1").arg(++n));
        pm = new TPatternManager(form.get());
        pm->SetFolder(QStringLiteral(" \\Display\\ "));
        pm->SetPattern(&doc);
        ASSERT_TRUE(source.setContent(QString::fromUtf8(kSchemeXml)));
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            messages << text;
            return answer;
        });
    }
    void TearDown() override
    {
        SetMessageBoxHook({});
        TfrmPatternSaveLoad::SetFileDialogHook({});
        form.reset();
        owner.reset();
        db.reset();
    }

    // A row written by another workstation; creator Null lets the database fill it.
    void StoreRow(const QString& name, const QByteArray& xml, const QVariant& creator = {}, int deleted = 0)
    {
        db->execute(QStringLiteral("insert into PRINT_FORMS (REP_NAME, REP_XML, CREATOR, DELETED, CHANGE_TIME) "
                                   "values (?, ?, ?, ?, current_timestamp(0))"),
                    {name, xml, creator.isNull() ? fb::Value() : fb::Value(std::int16_t(creator.toInt())), deleted});
    }
    // The legacy form: UTF-16LE without a byte-order mark under a declaration saying utf-8,
    // lines joined by CR LF.
    static QByteArray LegacyBytes(const QDomDocument& d)
    {
        QString text = d.toString(1);
        text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        QStringEncoder enc(QStringEncoder::Utf16LE);
        return enc.encode(text);
    }
    QStringList IsqlRows(const QString& select)
    {
        con->Connect->Close();
        QStringList rows = kel::test::isqlRows(db->path(), select);
        con->Connect->Open();
        return rows;
    }
    QString StoredHidden() { return pm->Storage()->ReadStrKey(QStringLiteral("PatternListItem"), QStringLiteral("Invisible"), QStringLiteral("<none>")); }

    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TglParams* params = nullptr;
    std::unique_ptr<TfrmSchemeHost> form;
    TPatternManager* pm = nullptr;
    QDomDocument doc;      // the manager's document
    QDomDocument source;   // what the tests store
    QStringList messages;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

} // namespace kel::pos::test
