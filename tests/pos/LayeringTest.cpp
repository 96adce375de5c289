// KelPos's folders depend one way: the receipt model and its contracts (receipt/) stand on the
// foundation and the UI framework only; the devices and services (fiscal/, bank/, discount/,
// display/, loyalty/) stand on receipt/ and never on the sale module (sale/) or its windows
// (salewin/); the sale module stands below its windows, the goods windows and the program
// (salewin/, goods/, app/), and opens its dialogs by class name. Read from the include lines of
// the sources ("..." and <...> alike), so a change that breaks the direction fails here whether
// or not it still links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct IncludeViolation {
    std::string file;      // relative to the root
    int line = 0;
    std::string include;   // as written
    std::string target;    // the folder it reaches
};

// The top folder under the root that a path names; empty outside the root.
std::string TopFolder(const fs::path& root, const fs::path& p)
{
    const fs::path rel = p.lexically_normal().lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..")
        return {};
    auto it = rel.begin();
    const fs::path first = *it;
    return ++it == rel.end() ? std::string() : first.string();   // a file right under the root has none
}

// The folder an include reaches: a path from the root ("sale/PosDM.h", <sale/PosDM.h>), one
// relative to the including file ("../sale/PosDM.h", "PosDM.h"; quoted includes only), or none
// of ours (Qt, the standard library, the project's shared libraries).
std::string IncludeTarget(const fs::path& root, const fs::path& file, const std::string& include, bool angled = false)
{
    const fs::path inc(include);
    const fs::path local = (file.parent_path() / inc).lexically_normal();
    if (!angled && (include.rfind("./", 0) == 0 || include.rfind("../", 0) == 0 || fs::exists(local)))
        return TopFolder(root, local);
    if (fs::is_directory(root / *inc.begin()))
        return TopFolder(root, root / inc);
    return {};
}

using TRules = std::map<std::string, std::set<std::string>>;   // folder -> folders it must not include

TRules KelPosRules(const fs::path& root)
{
    TRules rules;
    for (const char* f : {"fiscal", "bank", "discount", "display", "loyalty"})
        rules[f] = {"sale", "salewin"};
    // Everything but the layers below it is above the receipt model.
    std::set<std::string> above;
    for (const auto& e : fs::directory_iterator(root))
        if (e.is_directory()) {
            const std::string name = e.path().filename().string();
            if (name != "receipt" && name != "foundation" && name != "uiframework")
                above.insert(name);
        }
    rules["receipt"] = above;
    rules["sale"] = {"salewin", "goods", "app"};
    return rules;
}

std::vector<IncludeViolation> CheckIncludeDirections(const fs::path& root, const TRules& rules,
                                                     std::map<std::string, int>* filesRead = nullptr)
{
    static const std::regex includeLine(R"re(^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>))re");
    std::vector<IncludeViolation> found;
    for (const auto& [folder, banned] : rules) {
        if (!fs::is_directory(root / folder))
            continue;
        for (const auto& e : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c"))
                continue;
            if (filesRead)
                ++(*filesRead)[folder];
            std::ifstream in(e.path());
            std::string text;
            int n = 0;
            std::smatch m;
            while (std::getline(in, text)) {
                ++n;
                if (!std::regex_search(text, m, includeLine))
                    continue;
                const bool angled = m[2].matched;
                const std::string include = angled ? m[2].str() : m[1].str();
                const std::string target = IncludeTarget(root, e.path(), include, angled);
                if (banned.count(target))
                    found.push_back({e.path().lexically_relative(root).string(), n, include, target});
            }
        }
    }
    return found;
}

std::string Describe(const std::vector<IncludeViolation>& v)
{
    std::string s;
    for (const auto& x : v)
        s += "  " + x.file + ":" + std::to_string(x.line) + " includes \"" + x.include + "\" (" + x.target + "/)\n";
    return s;
}

TEST(KelPosLayering, DevicesServicesAndTheReceiptModelIncludeNothingAboveThem)
{
    const fs::path root = fs::path(KEL_POS_SOURCE_DIR).lexically_normal();
    ASSERT_TRUE(fs::is_directory(root / "receipt")) << root;
    const TRules rules = KelPosRules(root);
    std::map<std::string, int> read;
    const auto found = CheckIncludeDirections(root, rules, &read);
    EXPECT_TRUE(found.empty()) << "includes against the direction:\n" << Describe(found);
    // The check read each folder it guards (a moved or renamed folder would pass unread).
    for (const auto& [folder, banned] : rules)
        EXPECT_GT(read[folder], 0) << folder;
    for (const char* f : {"sale", "salewin", "goods", "app", "fiscal", "loyalty"})
        EXPECT_TRUE(rules.at("receipt").count(f)) << f;
    EXPECT_TRUE(rules.at("sale").count("salewin"));
}

// A small tree with one include of each kind: the check names each wrong one and passes the rest.
class LayeringFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("kel_layering_" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (const char* d : {"receipt", "sale", "salewin", "goods", "app", "foundation", "loyalty/maxma", "bank", "fiscal/atol"})
            fs::create_directories(root / d);
        Write("sale/PosDM.h", "");
        Write("salewin/PayDlg.h", "");
        Write("receipt/Bill.h", "");
        Write("foundation/Logger.h", "");
    }
    void TearDown() override { fs::remove_all(root); }
    void Write(const std::string& rel, const std::string& text) { std::ofstream(root / rel) << text; }

    fs::path root;
};

TEST_F(LayeringFixture, EachIncludeAgainstTheDirectionIsNamed)
{
    struct Case {
        const char* file;
        const char* include;
        const char* target;   // "" when allowed
        bool angled = false;
    };
    const Case cases[] = {
        {"loyalty/maxma/Client.cpp", "sale/PosDM.h", "sale"},
        {"loyalty/maxma/Dlg.cpp", "../../salewin/PayDlg.h", "salewin"},
        {"bank/Terminal.cpp", "salewin/PayDlg.h", "salewin"},
        {"fiscal/atol/Driver.h", "../../sale/PosDM.h", "sale"},
        {"receipt/KkmBase.cpp", "sale/PosDM.h", "sale"},
        {"receipt/Hooks.cpp", "../loyalty/maxma/Client.cpp", "loyalty"},
        {"receipt/Window.cpp", "bank/Terminal.cpp", "bank"},
        {"sale/PosCash.cpp", "salewin/PayDlg.h", "salewin"},
        {"sale/PosShifts.cpp", "../salewin/PayDlg.h", "salewin"},
        {"sale/PosRegBill.cpp", "salewin/PayDlg.h", "salewin", true},
        {"sale/PosGoods.cpp", "goods/List.h", "goods"},
        {"bank/Dialog.cpp", "sale/PosDM.h", "sale", true},
        {"receipt/Base.cpp", "loyalty/maxma/Client.cpp", "loyalty", true},
        // allowed
        {"loyalty/maxma/Types.cpp", "receipt/Bill.h", ""},
        {"bank/Slip.cpp", "foundation/Logger.h", ""},
        {"receipt/Bill.cpp", "Bill.h", ""},
        {"receipt/Total.cpp", "foundation/Logger.h", ""},
        {"fiscal/atol/Tags.cpp", "QString", ""},
        {"sale/PosInit.cpp", "bank/Terminal.cpp", ""},
        {"sale/PosRules.cpp", "receipt/Bill.h", "", true},
        {"salewin/PayDlg.cpp", "sale/PosDM.h", ""},
        // an angled include is never taken relative to the including file
        {"sale/PosAngled.cpp", "PosDM.h", "", true},
    };
    Write("goods/List.h", "");
    for (const Case& c : cases)
        Write(c.file, std::string("// a file\n#include <vector>\n  #  include ") + (c.angled ? "<" : "\"") + c.include
                          + (c.angled ? ">" : "\"") + "\n");
    // Includes in comments and strings of other kinds are not include lines.
    Write("loyalty/maxma/Note.cpp", "// see #include \"sale/PosDM.h\"\nconst char* s = \"sale/PosDM.h\";\n");

    const auto found = CheckIncludeDirections(root, KelPosRules(root));
    std::set<std::string> reported;
    for (const auto& v : found) {
        EXPECT_EQ(v.line, 3) << v.file;
        reported.insert(v.file + " -> " + v.target);
    }
    std::set<std::string> expected;
    for (const Case& c : cases)
        if (*c.target)
            expected.insert(std::string(c.file) + " -> " + c.target);
    EXPECT_EQ(reported, expected) << Describe(found);
}

TEST_F(LayeringFixture, ATreeThatKeepsTheDirectionPasses)
{
    Write("loyalty/maxma/Client.cpp", "#include \"receipt/Bill.h\"\n#include \"foundation/Logger.h\"\n");
    Write("receipt/Bill.cpp", "#include \"Bill.h\"\n#include \"foundation/Logger.h\"\n");
    Write("sale/PosInit.cpp", "#include \"receipt/Bill.h\"\n#include \"loyalty/maxma/Client.cpp\"\n");
    Write("salewin/PayDlg.cpp", "#include <sale/PosDM.h>\n#include \"../sale/PosDM.h\"\n");
    const auto found = CheckIncludeDirections(root, KelPosRules(root));
    EXPECT_TRUE(found.empty()) << Describe(found);
}

} // namespace
