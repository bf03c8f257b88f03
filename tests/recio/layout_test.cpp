// Layout texts: what they compile to, and how their statements carry them out.
#include <cstring>
#include <string>
#include <vector>

#include "recio/statements/statement.h"
#include "recio/recio.h"
#include "tests/recio/scenario.h"

namespace {

// A compiled layout written as a short text: A5, 5A100, I3, '(a', /, ), F6989.
std::string Describe(const recio::CompiledLayout& c) {
  std::string s;
  for (int i = 0; i < c.count; ++i) {
    const recio::LayoutElement& e = c.elements[i];
    if (!s.empty()) s += ' ';
    switch (e.kind) {
      case recio::LayoutElement::kText:
        s += '\'';
        s.append(e.text, static_cast<size_t>(e.textLength));
        s += '\'';
        break;
      case recio::LayoutElement::kBreak:
        s += "/";
        break;
      case recio::LayoutElement::kData:
        if (e.repeat != 1) s += std::to_string(e.repeat);
        s += e.descriptor;
        if (e.width) s += std::to_string(e.width);
        break;
      case recio::LayoutElement::kMarker:
        s += 'F';
        s += std::to_string(e.number);
        break;
      case recio::LayoutElement::kEnd:
        s += ")";
        break;
    }
  }
  return s;
}

std::string Compile(const std::string& text) {
  recio::FullLayoutRoom c;
  recio::CompileLayoutText(text.data(), static_cast<int32_t>(text.size()), &c.form);
  return Describe(c.form);
}

std::string Field20(const std::string& text) { return text + std::string(20 - text.size(), ' '); }

TEST(LayoutTexts, Compile) {
  struct Case {
    std::string text;
    const char* compiled;
  };
  const std::vector<Case> cases = {
      {Field20("(a5)"), "A5 )"},
      {Field20("(A5)"), "A5 )"},
      {Field20("( a 5 )"), "A5 )"},
      {Field20("(a5,)"), "A5 )"},
      {"  (  5a100,a37)     ", "5A100 A37 )"},
      {Field20("(100a100)"), "100A100 )"},
      {Field20("(  5a100)"), "5A100 )"},
      {Field20("(a5 5a5)"), "A55 A5 )"},
      {Field20("(1\t0a2)"), "10A2 )"},
      {Field20("(a)"), "A )"},
      {Field20("(i6)"), "I6 )"},
      {Field20("(/'ab''c')"), "/ 'ab'' 'c' )"},
      {Field20("('')"), ")"},
      {Field20("(a5) junk"), "A5 )"},
      {Field20("a5)"), "F6981"},
      {Field20(""), "F6981"},
      {Field20("(i)"), "F6980"},
      {Field20("(a5,i)"), "A5 F6980"},
      {Field20("(0a5)"), "F6982"},
      {Field20("(3'x')"), "F6983"},
      {Field20("(3/)"), "F6983"},
      {Field20("(3,a1)"), "F6983"},
      {Field20("(a5,3)"), "A5 F6983"},
      {Field20("(a5"), "A5 F6988"},
      {"(a5,'abc", "A5 F6988"},
      {Field20("(a5;)"), "A5 F6989"},
      {Field20("(,a5)"), "F6989"},
      {Field20("(a5,,a5)"), "A5 F6989"},
      {Field20("(\"x\")"), "F6989"},
      {Field20("(a5\xe9)"), "A5 F6989"},
      {Field20("(x5)"), "F6989"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compile(c.text), c.compiled) << "[" << c.text << "]";
}

// Internal writes of the layout texts the copy builds.
TEST(LayoutTexts, InternalWrites) {
  struct Case {
    const char* layout;
    std::vector<int32_t> values;
    const char* field;
  };
  static const std::vector<Case> cases = {
      {"('(', I3, 'a100,a', I2, ')')", {5, 37}, "(  5a100,a37)       "},
      {"('(', I3, 'a100,a', I1, ')')", {5, 5}, "(  5a100,a5)        "},
      {"('(', I3, 'a100)')", {100}, "(100a100)           "},
      {"('(a', I1, ')')", {5}, "(a5)                "},
      {"('(a', I1, ')')", {12}, "(a*)                "},
      {"('(a', I2, ')')", {37}, "(a37)               "},
  };
  // Each field as the internal write left it, one record per case.
  scenario::Outcome o = scenario::Run([] {
    recio::ConnectUnit(20, "out.dat", 7, recio::OpenStatus::kUnknown);
    for (const Case& c : cases) {
      char field[20];
      std::memset(field, '#', sizeof field);
      recio::Layout layout = recio::PrepareLayout(c.layout);
      std::vector<recio::TransferItem> items;
      for (int32_t v : c.values) items.push_back(recio::IntegerOut(v));
      recio::InternalWrite(field, 20, layout, items.data(), static_cast<int>(items.size()));
      recio::TransferItem item = recio::Chars(field, 20);
      recio::WriteStatement(20, recio::LayoutField("(a20)", 5), &item, 1);
    }
    recio::StopRun();
  });
  ASSERT_EQ(o.status, 0) << o.err;
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(o.files["out.dat"].substr(i * 22, 20), cases[i].field) << cases[i].layout;
}

// The texts that a template's fills made belong to that compile of it: a
// template compiled again into the same room, with another text, fills its
// own text for the same value.
TEST(LayoutTexts, TemplateCompiledAgainFillsItsOwnText) {
  scenario::Outcome o = scenario::Run([] {
    recio::ConnectUnit(20, "out.dat", 7, recio::OpenStatus::kUnknown);
    static recio::FullLayoutRoom room;
    static recio::PreparedStatement fill;
    static char field[20];
    const recio::TransferItem value = recio::IntegerOut(37);
    const recio::TransferItem whole = recio::Chars(field, 20);
    for (const char* text : {"('(a',I2,')')", "('(b',I2,')')", "('(a',I2,')')"}) {
      recio::CompileLayoutText(text, static_cast<int32_t>(std::strlen(text)), &room.form);
      for (int twice = 0; twice < 2; ++twice) {
        recio::InternalWrite(fill, field, 20, recio::CompiledLayoutOf(room.form), &value, 1);
        recio::WriteStatement(20, recio::LayoutField("(a5)", 4), &whole, 1);
      }
    }
    recio::StopRun();
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.files["out.dat"], "(a37)\r\n(a37)\r\n(b37)\r\n(b37)\r\n(a37)\r\n(a37)\r\n");
}

// A constant layout of quoted text and I fields goes straight into the field
// when it fits; the same layout text held in a field is walked. Both leave
// the same bytes, for the shapes that go straight and those next to them.
TEST(LayoutTexts, InternalWriteStraightOrWalkedLeavesTheSameField) {
  struct Case {
    const char* layout;
    std::vector<int32_t> values;
    int32_t fieldLength;
  };
  static const std::vector<Case> cases = {
      {"('(a',I2,')')", {37}, 20},
      {"('(',I3,'a100,a',I1,')')", {5, 7}, 12},  // exactly full
      {"('''',I1,'''')", {-3}, 8},                // doubled apostrophes, a value that does not fit
      {"(I16)", {-2147483647 - 1}, 16},
      {"(I17)", {42}, 20},                        // wider than the straight shape takes
      {"(2I2)", {1, 2}, 20},                      // a repeat count
      {"(I0,'x')", {5}, 4},
      {"('ab',I2,'cd',I2)", {9}, 20},             // fewer items than I fields
      {"('abc')", {}, 3},
      {"()", {}, 5},
  };
  scenario::Outcome o = scenario::Run([] {
    recio::ConnectUnit(20, "out.dat", 7, recio::OpenStatus::kUnknown);
    for (const Case& c : cases) {
      std::vector<recio::TransferItem> items;
      for (int32_t v : c.values) items.push_back(recio::IntegerOut(v));
      const int count = static_cast<int>(items.size());
      char straight[20], walked[20];
      std::memset(straight, '#', sizeof straight);
      std::memset(walked, '#', sizeof walked);
      recio::Layout layout = recio::PrepareLayout(c.layout);
      recio::InternalWrite(straight, c.fieldLength, layout, items.data(), count);
      recio::InternalWrite(walked, c.fieldLength,
                           recio::LayoutField(c.layout, static_cast<int32_t>(std::strlen(c.layout))), items.data(),
                           count);
      recio::TransferItem fields[2] = {recio::Chars(straight, 20), recio::Chars(walked, 20)};
      recio::WriteStatement(20, recio::LayoutField("(a20)", 5), fields, 2);
    }
    recio::StopRun();
  });
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string& file = o.files["out.dat"];
  ASSERT_EQ(file.size(), cases.size() * 44);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(file.substr(i * 44, 20), file.substr(i * 44 + 22, 20)) << cases[i].layout;
  EXPECT_EQ(file.substr(0, 20), "(a37)               ");
  EXPECT_EQ(file.substr(44, 20), "(  5a100,a7)########");
}

// A layout statement that meets a defect runs what stands before it.
TEST(LayoutTexts, DefectFailsWhenReached) {
  struct Case {
    const char* layout;
    const char* file;    // out.dat after the run: what reached the record
    const char* report;  // start of the report
  };
  const Case cases[] = {
      {"(a5;)", "abcde", "\r\nrun-time error F6989: WRITE(out.dat)\r\n- "},
      {"a5)", "", "\r\nrun-time error F6981: WRITE(out.dat)\r\n- "},
      {"('x',i5)", "x", "\r\nrun-time error F6205: WRITE(out.dat)\r\n- "},
      {"(i5)", "", "\r\nrun-time error F6205: WRITE(out.dat)\r\n- "},
      {"('x')", "x", "\r\nrun-time error F6205: WRITE(out.dat)\r\n- "},
  };
  for (const Case& c : cases) {
    scenario::Outcome o = scenario::Run([&c] {
      char fresh[] = "out.dat";
      recio::ConnectUnit(20, fresh, 7, recio::OpenStatus::kUnknown);
      static char text[] = "abcde";
      recio::TransferItem item = recio::Chars(text, 5);
      recio::WriteStatement(20, recio::LayoutField(c.layout, static_cast<int32_t>(std::strlen(c.layout))), &item, 1);
      recio::StopRun();
    });
    EXPECT_EQ(o.status, 1) << c.layout;
    EXPECT_EQ(o.files["out.dat"], c.file) << c.layout;
    EXPECT_EQ(o.err.substr(0, std::strlen(c.report)), c.report) << c.layout;
  }
}

// Output of A fields and of layouts that run out of descriptors.
TEST(LayoutTexts, WriteStatements) {
  struct Case {
    const char* layout;
    std::vector<std::string> items;
    const char* file;
  };
  const std::vector<Case> cases = {
      {"(a5)", {"abcde"}, "abcde\r\n"},
      {"(a5)", {"abc"}, "  abc\r\n"},
      {"(a2)", {"abc"}, "ab\r\n"},
      {"(a)", {"abc"}, "abc\r\n"},
      {"(a1,'-',a1,'.')", {"x", "y"}, "x-y.\r\n"},
      {"(a1)", {"x", "y", "z"}, "x\r\ny\r\nz\r\n"},
      {"('<',a1,'>')", {"x", "y"}, "<x>\r\n<y>\r\n"},
      {"(a1/a1)", {"x", "y"}, "x\r\ny\r\n"},
      {"(a1,//)", {"x"}, "x\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    scenario::Outcome o = scenario::Run([&c] {
      char fresh[] = "out.dat";
      recio::ConnectUnit(20, fresh, 7, recio::OpenStatus::kUnknown);
      std::vector<std::string> texts = c.items;
      std::vector<recio::TransferItem> items;
      for (std::string& t : texts) items.push_back(recio::Chars(t.data(), static_cast<int32_t>(t.size())));
      recio::WriteStatement(20, recio::LayoutField(c.layout, static_cast<int32_t>(std::strlen(c.layout))),
                            items.data(), static_cast<int>(items.size()));
      recio::StopRun();
    });
    EXPECT_EQ(o.status, 0) << c.layout << o.err;
    EXPECT_EQ(o.files["out.dat"], c.file) << c.layout;
  }
}

// A run of fields and a tail field under A descriptors: each moved whole when
// its own descriptor serves exactly it, and by the walk where the layout
// differs from the items in a count, a width, a text or a descriptor left.
TEST(LayoutTexts, WriteStatementsOfARunAndATail) {
  struct Case {
    const char* layout;
    int32_t runCount;  // fields of 2 characters from "abcdefgh"
    int32_t tail;      // characters of "xyz" after the run, or none
    const char* file;
  };
  const std::vector<Case> cases = {
      {"(3a2,a1)", 3, 1, "abcdefx\r\n"},
      {"(3a,a)", 3, 3, "abcdefxyz\r\n"},
      {"(4a2)", 4, 0, "abcdefgh\r\n"},
      {"(4a2)", 3, 0, "abcdef\r\n"},
      {"(2a2,a1)", 3, 1, "abcde\r\n x\r\n"},
      {"(3a3)", 3, 0, " ab cd ef\r\n"},
      {"(3a1,a1)", 3, 1, "acex\r\n"},
      {"(3a2,'.')", 3, 0, "abcdef.\r\n"},
      {"(3a2,a1)", 3, 0, "abcdef\r\n"},
      {"(a2)", 1, 2, "ab\r\nxy\r\n"},
  };
  for (const Case& c : cases) {
    scenario::Outcome o = scenario::Run([&c] {
      recio::ConnectUnit(20, "out.dat", 7, recio::OpenStatus::kUnknown);
      static char fields[] = "abcdefgh";
      static char tail[] = "xyz";
      recio::TransferItem items[2] = {recio::CharRun(fields, 2, c.runCount), recio::Chars(tail, c.tail)};
      recio::WriteStatement(20, recio::LayoutField(c.layout, static_cast<int32_t>(std::strlen(c.layout))),
                            items, c.tail > 0 ? 2 : 1);
      recio::StopRun();
    });
    EXPECT_EQ(o.status, 0) << c.layout << o.err;
    EXPECT_EQ(o.files["out.dat"], c.file) << c.layout;
  }
}

// A statement may take the compiled form of a text that it met before, but
// only where compiling again would give the same: the same bytes at the same
// address (quoted text points into the field).
TEST(LayoutTexts, FieldTextCompiledAgainWhenItsBytesOrItsPlaceDiffer) {
  scenario::Outcome o = scenario::Run([] {
    recio::ConnectUnit(20, "out.dat", 7, recio::OpenStatus::kUnknown);
    static char text[] = "abcdef";
    static char field[21] = "(a3)                ";
    static char quoted[21] = "('x',a1)            ";
    static char copy[21];
    recio::TransferItem item = recio::Chars(text, 6);
    recio::WriteStatement(20, recio::LayoutField(field, 20), &item, 1);  // abc
    field[2] = '4';
    recio::WriteStatement(20, recio::LayoutField(field, 20), &item, 1);  // abcd
    field[2] = '3';
    recio::WriteStatement(20, recio::LayoutField(field, 20), &item, 1);  // abc
    recio::WriteStatement(20, recio::LayoutField(quoted, 20), &item, 1);  // xa
    std::memcpy(copy, quoted, 20);
    quoted[2] = 'y';
    recio::WriteStatement(20, recio::LayoutField(copy, 20), &item, 1);    // xa, from the copy
    recio::WriteStatement(20, recio::LayoutField(quoted, 20), &item, 1);  // ya
    recio::StopRun();
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.files["out.dat"], "abc\r\nabcd\r\nabc\r\nxa\r\nxa\r\nya\r\n");
}

// A write whose layout field a template fill made follows the text that the
// field holds when the write runs, whoever stored it there after the fill:
// the form that went with the filled text serves only while the field holds
// that text. Each row fills the field with (a40), writes, fills it again,
// then changes it to (a5) or leaves it, and writes again, with prepared
// statements as the copy loop has them.
TEST(LayoutTexts, WriteAfterATemplateFillFollowsTheTextItsFieldHolds) {
  enum class Since { kNothing, kReadStatement, kInternalWrite, kCallerStore };
  struct Case {
    const char* name;
    Since since;
    std::string second;  // what the second write put into out.dat
  };
  const std::string underForty = std::string(35, ' ') + "abcde\r\n";
  const Case cases[] = {
      {"nothing since the fill", Since::kNothing, underForty},
      {"a read statement stored (a5)", Since::kReadStatement, "abcde\r\n"},
      {"a walked internal write made (a5)", Since::kInternalWrite, "abcde\r\n"},
      {"the caller stored (a5)", Since::kCallerStore, "abcde\r\n"},
  };
  for (const Case& c : cases) {
    const Since since = c.since;
    scenario::Outcome o = scenario::Run(
        [since] {
          recio::ConnectUnit(10, "in.dat", 6, recio::OpenStatus::kOld);
          recio::ConnectUnit(20, "out.dat", 7, recio::OpenStatus::kUnknown);
          static const recio::Layout below100 = recio::PrepareLayout("('(a',I2,')')");
          static const recio::Layout a20 = recio::PrepareLayout("(a20)");
          static recio::PreparedStatement fill, write, read;
          static char field[20];
          static char text[] = "abcde";
          const recio::TransferItem value = recio::IntegerOut(40);
          const recio::TransferItem item = recio::Chars(text, 5);
          const recio::TransferItem whole = recio::Chars(field, 20);
          for (int round = 0; round < 2; ++round) {
            recio::InternalWrite(fill, field, 20, below100, &value, 1);
            if (round == 1) {
              switch (since) {
                case Since::kNothing:
                  break;
                case Since::kReadStatement:
                  recio::ReadStatement(read, 10, a20, &whole, 1, false);
                  break;
                case Since::kInternalWrite:
                  recio::InternalWrite(field, 20, recio::LayoutField("('(a5)')", 8), nullptr, 0);
                  break;
                case Since::kCallerStore:
                  std::memcpy(field, "(a5)                ", 20);
                  break;
              }
            }
            recio::WriteStatement(write, 20, recio::LayoutField(field, 20), &item, 1);
          }
          recio::StopRun();
        },
        {{"in.dat", "(a5)\n"}});
    ASSERT_EQ(o.status, 0) << c.name << o.err;
    EXPECT_EQ(o.files["out.dat"], underForty + c.second) << c.name;
  }
}

// A defect after the last descriptor that one item does not reach: the text
// serves a statement with one item, then fails in the next one, with two
// items, at the same element as a text compiled for the first time does.
TEST(LayoutTexts, DefectInATextMetBeforeFailsAtTheSameElement) {
  for (bool metBefore : {false, true}) {
    scenario::Outcome o = scenario::Run([metBefore] {
      recio::ConnectUnit(20, "out.dat", 7, recio::OpenStatus::kUnknown);
      static char field[21] = "(a1,a1;)            ";
      static char text[] = "xy";
      recio::TransferItem items[2] = {recio::Chars(text, 1), recio::Chars(text + 1, 1)};
      if (metBefore) recio::WriteStatement(20, recio::LayoutField(field, 20), items, 1);
      recio::WriteStatement(20, recio::LayoutField(field, 20), items, 2);
      recio::StopRun();
    });
    EXPECT_EQ(o.status, 1) << metBefore;
    EXPECT_EQ(o.files["out.dat"], metBefore ? "x\r\nxy" : "xy") << metBefore;
    EXPECT_TRUE(scenario::StartsWith(o.err, "\r\nrun-time error F6989: WRITE(out.dat)\r\n- ")) << o.err;
  }
}

TEST(LayoutTexts, QuotedTextInAReadFails) {
  scenario::Outcome o = scenario::Run([] {
    char old[] = "in.dat";
    recio::ConnectUnit(10, old, 6, recio::OpenStatus::kOld);
    char c;
    recio::TransferItem item = recio::Chars(&c, 1);
    recio::ReadStatement(10, recio::LayoutField("('x',a1)", 8), &item, 1, false);
  }, {{"in.dat", "abc\n"}});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(scenario::StartsWith(o.err, "\r\nrun-time error F6509: READ(in.dat)\r\n- ")) << o.err;
}

// Held in a field or constant, a layout that places more than the field
// holds fails.
TEST(LayoutTexts, InternalRecordOverflow) {
  for (bool constant : {false, true}) {
    scenario::Outcome o = scenario::Run([constant] {
      char field[4];
      recio::TransferItem item = recio::IntegerOut(12345);
      static const recio::Layout compiled = recio::PrepareLayout("(i5)");
      recio::Layout layout = constant ? compiled : recio::LayoutField("(i5)", 4);
      recio::InternalWrite(field, 4, layout, &item, 1);
    });
    EXPECT_EQ(o.status, 1) << constant;
    EXPECT_TRUE(scenario::StartsWith(o.err, "\r\nrun-time error F6600: WRITE(internal)\r\n- ")) << o.err;
  }
}

}  // namespace
