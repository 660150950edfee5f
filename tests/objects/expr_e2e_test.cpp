// The expression boxes end to end in the started program: "expr" and "if" made from box text in
// a patcher that holds the table t, the language's rules case by case, and a differential suite
// of generated expressions against results worked out from the language rules.
#include <cstring>
#include <fstream>
#include <sstream>

#include "qib_program.h"

#include "files/loader.h"
#include "kernel/classes.h"
#include "objects/expr_lang.h"
#include "objects/table_record.h"

namespace qib::test {
namespace {

// The prefix that error lines carry on the console: a bullet, then the word error.
const std::string kErr = "\u2022 error: ";

// Nine boxes, which boxes() numbers from 0 in the order of these lines. The connect lines count
// the other way, from the newest box, so box i is written as 8 - i: "connect 7 0 6 0" joins the
// expr box, 1, to print e, 2. The first if box, 3, appears there as 5, with its right outlet going
// to print r and its left one to print l. A box added here shifts both numberings. The table t
// starts as 10, 20, 30, 40.
const char *const kPatcher = "qib v2;\n"
                             "#N vpatcher 20 40 420 340;\n"
                             "#N vtable 4 40 60 250 227 970016 128 t;\n"
                             "#T set 0 10 20 30 40;\n"
                             "#P newobj 50 50 40 196617 table t;\n"
                             "#P newex 50 100 120 196617 expr $i1 * $i2 + t[1];\n"
                             "#P newex 50 150 60 196617 print e;\n"
                             "#P newex 200 100 200 196617 if $i1 > 3 then out2 $i1 else bang;\n"
                             "#P newex 200 150 60 196617 print l;\n"
                             "#P newex 300 150 60 196617 print r;\n"
                             "#P newex 200 200 200 196617 if $i1 then send foo $i1;\n"
                             "#P newex 200 250 200 196617 if then bang;\n"
                             "#P newex 200 300 200 196617 if $i1 > 3 bang;\n"
                             "#P connect 7 0 6 0;\n"
                             "#P connect 5 1 3 0;\n"
                             "#P connect 5 0 4 0;\n"
                             "#P pop;\n";

std::vector<t_atom> lex(const std::string &text)
{
    // Room for 256 atoms, which limits how long a text the tests can pass.
    std::vector<t_atom> a(256);
    long n = strtoatoms_sized(text.c_str(), static_cast<long>(text.size()), a.data(), 256);
    // A negative count from the parser is turned into an empty list; without the clamp the cast
    // would ask for a huge size.
    a.resize(static_cast<size_t>(std::max<long>(n, 0)));
    return a;
}

// Fixture that loads the patcher above, so that the table t exists, and makes one print box whose
// console lines serve as the results. Tests wire their boxes to it, send message text and compare
// the lines.
class expr_e2e : public StartedProgram {
protected:
    void SetUp() override
    {
        StartedProgram::SetUp();
        // The file has to exist before fileload looks for it in the same folder.
        write_file("expr.pat", kPatcher);
        patcher_ = static_cast<t_patcher *>(fileload("expr.pat", folder_));
        ASSERT_NE(patcher_, nullptr) << text();
        print_ = make("print e");
        ASSERT_NE(print_, nullptr);
    }
    void TearDown() override
    {
        // Newest first, and each object is checked for being alive because it may already be gone
        // by now. The patcher follows, and the base comes last as it ends the program the objects
        // live in.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (is_live_object(*it))
                freeobject(*it);
        if (patcher_ && is_live_object(patcher_))
            freeobject(patcher_);
        StartedProgram::TearDown();
    }
    // The working objects of the patcher's boxes, oldest first.
    std::vector<t_box *> boxes() const
    {
        std::vector<t_box *> out;
        // The patcher's list runs from newest to oldest; putting each box in front of the earlier
        // ones turns it round.
        for (t_box *b = patcher_->p_box; b; b = b->b_next)
            out.insert(out.begin(), b);
        return out;
    }
    t_object *make(const std::string &text)
    {
        std::vector<t_atom> a = lex(text);
        // The first word names the class and the others are its arguments, so the text must begin
        // with a symbol.
        t_object *x = make_through_registry(a[0].a_w.w_sym, static_cast<short>(a.size() - 1), a.data() + 1);
        if (x)
            made_.push_back(x);
        return x;
    }
    static void send(void *to, const std::string &msg, long inlet = 0)
    {
        std::vector<t_atom> a = lex(msg);
        // Inlet 0 is the object itself; the others are reached through their own inlet objects.
        void *r = inlet ? inlet_nth(static_cast<t_object *>(to), inlet) : to;
        // The form of the text picks the call. A leading word is a message name with the remaining
        // atoms as arguments, several numbers are a list that keeps its first atom, and a single
        // number is an int or a float. The text must give at least one atom.
        if (a[0].a_type == A_SYM)
            typedmess(r, a[0].a_w.w_sym, static_cast<short>(a.size() - 1), a.data() + 1);
        else if (a.size() > 1)
            stdlist(r, gensym("list"), static_cast<short>(a.size()), a.data());
        else
            typedmess(r, a[0].a_type == A_LONG ? gensym("int") : gensym("float"), 1, a.data());
    }
    // An expr box wired to [print e], given the messages in order (";" between them); the lines
    // posted while it was made and driven, or "no object".
    std::vector<std::string> run(const std::string &expr, const std::string &msgs = "bang")
    {
        // Cleared before the box is made, so that errors from compiling the expression are part of
        // the result.
        console_clear();
        t_object *x = make("expr " + expr);
        if (!x) {
            std::vector<std::string> out = lines();
            out.push_back("no object");
            return out;
        }
        // All runs share the one print box. Boxes of earlier runs stay connected until TearDown,
        // but they are sent nothing more and so add no lines.
        outlet_add(outlet_nth(x, 0), inlet_nth(print_, 0));
        for (size_t at = 0;;) {
            size_t semi = msgs.find(';', at);
            // Sends the piece up to the next semicolon, or the whole rest when none is left, which
            // also ends the loop. A trailing semicolon would make an empty piece, which send()
            // can't take.
            send(x, msgs.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
            if (semi == std::string::npos)
                break;
            at = semi + 1;
        }
        return lines();
    }

    t_patcher *patcher_ = nullptr;
    t_object *print_ = nullptr;
    std::vector<t_object *> made_;
};

using Lines = std::vector<std::string>;

TEST_F(expr_e2e, boxes_in_a_patcher)
{
    std::vector<t_box *> b = boxes();
    ASSERT_EQ(b.size(), 9u);
    console_clear();
    // The list fills both inlets and triggers: 3 * 4 + t[1] is 12 + 20.
    send(b[1]->b_firstin, "3 4");
    EXPECT_EQ(lines(), Lines{"e: 32"});

    console_clear();
    // 5 passes the test and leaves by the second outlet to print r; 2 fails it and the else part
    // sends a bang from the first.
    send(b[3]->b_firstin, "5");
    send(b[3]->b_firstin, "2");
    EXPECT_EQ(lines(), (Lines{"r: 5", "l: bang"}));

    // "send" leaves by name and makes no outlet.
    t_object *foo = make("print foo");
    // Binds the name to the print box, so a message sent to foo shows up on the console.
    symbol_setthing(gensym("foo"), foo);
    console_clear();
    EXPECT_EQ(outlet_count(b[6]->b_firstin), 0);
    send(b[6]->b_firstin, "9");
    // The condition is false and there is no else part, so only the 9 is posted.
    send(b[6]->b_firstin, "0");
    EXPECT_EQ(lines(), Lines{"foo: 9"});
    // Unbound again because TearDown frees the print box, and the symbol would be left pointing at
    // it.
    symbol_setthing(gensym("foo"), nullptr);

    // A box whose first word is then, and one without then: placeholders.
    EXPECT_TRUE(b[7]->b_bogus);
    EXPECT_TRUE(b[8]->b_bogus);
}

TEST_F(expr_e2e, if_boxes_report_what_they_refuse)
{
    console_clear();
    // The condition before "then" is empty, which fails as an expression and not as a missing
    // "then".
    EXPECT_EQ(make("if then bang"), nullptr);
    EXPECT_EQ(lines(), Lines{kErr + "bad expression "});
    console_clear();
    EXPECT_EQ(make("if $i1 bang"), nullptr);
    EXPECT_EQ(make("if"), nullptr);
    EXPECT_EQ(lines(), (Lines{kErr + "if: missing then", kErr + "if: missing then"}));

    t_object *x = make("if $i1 > 3 then $i1 else out2 0");
    ASSERT_NE(x, nullptr);
    // The outlets follow from the highest "out" used in either branch: out2 in the else part is
    // enough to make two.
    EXPECT_EQ(outlet_count(x), 2);
    t_object *r = make("print r");
    outlet_add(outlet_nth(x, 0), inlet_nth(print_, 0));
    outlet_add(outlet_nth(x, 1), inlet_nth(r, 0));
    console_clear();
    send(x, "4");
    send(x, "3");
    EXPECT_EQ(lines(), (Lines{"e: 4", "r: 0"}));

    t_object *y = make("if $f2 > 0.5 then set $i1");
    ASSERT_NE(y, nullptr);
    outlet_add(outlet_nth(y, 0), inlet_nth(print_, 0));
    console_clear();
    // The second inlet only stores its value; the evaluation waits for the left one. With 0.75
    // stored, 7.9 is cut to the integer 7 and sent. With 0.25 stored the condition fails and 8
    // gives nothing, hence the single line.
    send(y, "0.75", 1);
    send(y, "7.9");
    send(y, "0.25", 1);
    send(y, "8");
    EXPECT_EQ(lines(), Lines{"e: set 7 "});

    t_object *s = make("if $i1 then $s2");
    ASSERT_NE(s, nullptr);
    outlet_add(outlet_nth(s, 0), inlet_nth(print_, 0));
    console_clear();
    send(s, "1");
    EXPECT_EQ(lines().size(), 1u) << text(); // the empty symbol stands in for the missing one

    // Inlets that only a message names start with the zero of their kind, as the condition's do.
    t_object *m = make("if 1 then $f2 $s3 $i4");
    ASSERT_NE(m, nullptr);
    outlet_add(outlet_nth(m, 0), inlet_nth(print_, 0));
    console_clear();
    send(m, "bang");
    // The number after sm counts from 0, so sm2 sets $s3. It posts nothing itself; the bang after
    // it does.
    send(m, "sm2 q");
    send(m, "bang");
    EXPECT_EQ(lines(), (Lines{"e: 0.000000  0 ", "e: 0.000000 q 0 "}));
}

TEST_F(expr_e2e, language_rules)
{
    // One row: the expression, the messages that drive it, and everything posted from making the
    // box to the last message. A row whose expression does not compile ends in "no object", after
    // the error lines.
    struct Case {
        const char *expr;
        const char *msgs;
        Lines out;
    };
    // The rows share the table t, so their order matters: storing 7 at index 6 wraps to index 2
    // and makes the sum 7 + 7, and the later row storing 30 there restores the value "$s1[2]"
    // expects. Range ends are exclusive: Sum over 1 to 3 is 20 + 30. A fractional index
    // interpolates: t[0.25] is 12.5, cut to 12. Integer arithmetic wraps at 32 bits: fact(13) is
    // 6227020800 - 4294967296 = 1932053504. When min or max compares equal values, the second
    // argument wins and keeps its type.
    const std::vector<Case> cases = {
        {"1 - 2 - 3", "bang", {"e: -4"}},
        {"2 * 3 + 4 * 5", "bang", {"e: 26"}},
        {"3 - -2", "bang", {"e: 5"}},
        {"-(-3)", "bang", {"e: 3"}},
        {"- - 3", "bang", {kErr + "expr: missing operand", "- ", "no object"}},
        {"7 / 2", "bang", {"e: 3"}},
        {"7 / 2.", "bang", {"e: 3.500000"}},
        {"-7 % 3", "bang", {"e: -1"}},
        {"7.9 % 3", "bang", {"e: 1"}},
        {"5 / 0", "bang", {"divide by zero detected", "e: 5"}},
        {"5. / 0", "bang", {"e: 5.000000"}},
        {"5 % 0.5", "bang", {"divide by zero detected", "e: 0"}},
        {"1 < 2", "bang", {"e: 1"}},
        {"1 < 2.", "bang", {"e: 1.000000"}},
        {"0.5 && 1", "bang", {"e: 0"}},
        {"!0.0", "bang", {"e: 1"}},
        {"1 << 33", "bang", {"e: 2"}},
        {"-8 >> 1", "bang", {"e: -4"}},
        {"0x1F", "bang", {"e: 31"}},
        {"1.5.2", "bang", {kErr + "expr: syntax error 1.5.2 ", "no object"}},
        {"3e5", "bang", {kErr + "expr: syntax error 3e5 ", "no object"}},
        {".5 + 0", "bang", {"e: 0.500000"}},
        {"$i1 + $f1", "bang", {kErr + "expr: inlets can only have one type: $f1 ", "no object"}},
        {"$i0", "bang", {kErr + "expr: inlet out of range: $i0 ", "no object"}},
        {"$i10", "bang", {kErr + "expr: inlet out of range: $i10 ", "no object"}},
        {"1 ) 2", "bang;bang", {kErr + "ex_print: bad op 0x1a", kErr + "ex_print: bad op 0x1a"}},
        {"t[]", "bang", {"no object"}},
        {"2147483647 + 1", "bang", {"e: -2147483648"}},
        {"(0 - 2147483647 - 1) / -1", "bang", {"e: -2147483648"}},
        {"(0 - 2147483647 - 1) % -1", "bang", {"e: 0"}},
        {"abs(0 - 2147483647 - 1)", "bang", {"e: -2147483648"}},
        {"int(1e10)", "bang", {kErr + "expr: syntax error 1e10) ", "no object"}},
        {"int(10000000000.)", "bang", {"e: 2147483647"}},
        {"int(sqrt(-1))", "bang", {"e: 0"}},
        {"5 = 5", "bang", {kErr + "expr: =", "no object"}},
        {"foo + 1", "bang", {kErr + "expr: bad string 'foo'", "no object"}},
        {"nofunc(1)", "bang", {kErr + "expr: function nofunc not found", "no object"}},
        {"min(1)", "bang", {kErr + "expr: function 'min' needs 2 arguments", "no object"}},
        {"(1", "bang", {kErr + "expr: an open parenthesis not matched", "no object"}},
        {"t[1)", "bang", {kErr + "expr: prenthesis or brackets not matched", "no object"}},
        // Tables and the whole-table functions.
        {"t[1]", "bang", {"e: 20"}},
        {"t[5]", "bang", {"e: 20"}},
        {"t[-3]", "bang", {"e: 10"}},
        {"t[-1]", "bang", {kErr + "expr_bang: unrecognized result 7"}},
        {"t[1.5]", "bang", {"e: 25"}},
        {"t[3.5]", "bang", {"e: 40"}},
        {"t[0.25]", "bang", {"e: 12"}},
        {"size(t[-1])", "bang", {"e: 4"}},
        {"sum(t[-1])", "bang", {"e: 100"}},
        {"avg(t[-1])", "bang", {"e: 25"}},
        {"Sum(t[-1], 1, 3)", "bang", {"e: 50"}},
        {"Sum(t[-1], 2, 99)", "bang", {"e: 70"}},
        {"Avg(t[-1], 1, 3)", "bang", {"e: 25"}},
        {"Avg(t[-1], 3, 3)", "bang", {"e: 0"}},
        {"Sum(t[-1], 1., 3)", "bang", {"expr: Sum: boundries have to be int values", "e: 0"}},
        {"size(3)", "bang", {"expr: size: need a table name", "e: 0"}},
        {"store(t[-1], 6, 7) + t[2]", "bang", {"e: 14"}},
        {"store(t[-1], 2, 1.5)", "bang", {"expr: store: arguments have to be integer", "e: 0"}},
        {"store(t[-1], 2, 30)", "bang", {"e: 30"}},
        {"nope[0]", "bang;bang", {"no such table 'nope'", "no such table 'nope'"}},
        {"$s1[0]", "3;bang", {kErr + "expr: no string for inlet 0", kErr + "expr: no string for inlet 0"}},
        {"$s1[2]", "symbol t", {"e: 30"}},
        {"size($s1[-1])", "symbol t", {"e: 4"}},
        {"fact(0)", "bang", {"e: 0"}},
        {"fact(5)", "bang", {"e: 120"}},
        {"fact(13)", "bang", {"e: 1932053504"}},
        {"fact(40)", "bang", {"e: 0"}},
        {"fact(-1)", "bang", {"e: 0"}},
        {"random(10, 10)", "bang", {"e: 10"}},
        {"min(2, 2.0)", "bang", {"e: 2.000000"}},
        {"max(2.0, 2)", "bang", {"e: 2"}},
        {"pow(2, 10)", "bang", {"e: 1024"}},
        {"pow(2, 0.5)", "bang", {"e: 1.414214"}},
        {"pow(10, 10)", "bang", {"e: -2147483648"}},
        {"abs(-5)", "bang", {"e: 5"}},
        {"abs(-2.5)", "bang", {"e: 2.500000"}},
        {"bitfill(3.9)", "bang", {"e: 127"}},
        {"checksum(1, 2, 3)", "bang", {kErr + "checksum: no current object", "e: 0"}},
        // Inlets.
        {"$i1 + $i2", "in1 3;4;bang;in1 10;bang", {"e: 7", "e: 7", "e: 14"}},
        {"$f2", "in1 3;bang", {"e: 3.000000"}},
        {"$i1", "2.7", {"e: 2"}},
        {"$i1", "99999999999.", {"e: 2147483647"}},
        {"$s2[$i1]",
         "sm1 5;in1 4",
         {kErr + "expr: list: inlet 2 expects a symbol", kErr + "expr_integer: bad type for inlet 2"}},
        {"$i1",
         "in9 1;ft9 1;sm9 a",
         {kErr + "expr_integer: bad type for inlet 10", kErr + "expr_flt: bad type for inlet 10",
          kErr + "expr: list: bad type for inlet 10"}},
    };
    // In the messages, in1 stores into the second inlet without output. So "in1 3;4;bang;in1
    // 10;bang" gives 4 + 3 twice, then 4 + 10: three lines from five messages.
    for (const Case &c : cases)
        EXPECT_EQ(run(c.expr, c.msgs), c.out) << c.expr;

    t_object *x = make("expr $i1 + $i3");
    ASSERT_NE(x, nullptr);
    // The highest inlet number decides: $i3 makes three inlets although $i2 is not used.
    EXPECT_EQ(inlet_count(x), 3);
}

TEST_F(expr_e2e, plugin_functions_and_literals)
{
    // The compiler's literals, from symbol words as a plug-in may hand them.
    struct Lit {
        const char *word;
        const char *result; // "i N", "f N" or "fail"
    };
    // Hex digits may be absent, which gives 0. An integer too large for 32 bits wraps, so
    // 4294967297 becomes 1, while 4294967296.5 loses its fraction because a float has too few
    // digits to hold it.
    const std::vector<Lit> lits = {
        {"0x1F", "i 31"},      {".5", "f 0.500000"},
        {"1.5.2", "fail"},     {"3e5", "fail"},
        {"0x", "i 0"},         {"0x1.", "fail"},
        {"4294967297", "i 1"}, {"4294967296.5", "f 4294967296.000000"},
    };
    for (const Lit &l : lits) {
        t_atom word, types[9]{}, res{};
        // The word is passed as a symbol and not through lex(), which could turn it into a number
        // before the compiler sees it.
        word.a_type = A_SYM;
        word.a_w.w_sym = gensym(l.word);
        t_qib_expr *x = expr_new(1, &word, types);
        // Stays "fail" when either the compile or the evaluation does not succeed.
        std::string got = "fail";
        if (x && expr_eval(x, 0, nullptr, &res)) {
            char buf[64];
            if (res.a_type == A_LONG)
                std::snprintf(buf, sizeof buf, "i %ld", static_cast<long>(res.a_w.w_long));
            else
                std::snprintf(buf, sizeof buf, "f %f", static_cast<double>(res.a_w.w_float));
            got = buf;
        }
        EXPECT_EQ(got, l.result) << l.word;
        if (x)
            freeobject(x);
    }

    // Types of the inlets, fewer arguments than inlets, and a wrong object.
    std::vector<t_atom> words = lex("$i1 + $f2 + size($s3[-1]) + 0 * $~4");
    t_atom types[9]{};
    console_clear();
    t_qib_expr *x = expr_new(static_cast<long>(words.size()), words.data(), types);
    ASSERT_NE(x, nullptr) << text();
    EXPECT_EQ(types[0].a_type, 1);
    EXPECT_EQ(types[1].a_type, 2);
    EXPECT_EQ(types[2].a_type, 3);
    EXPECT_EQ(types[3].a_type, 4);
    EXPECT_EQ(types[4].a_type, 0);
    freeobject(x);

    words = lex("$i1 * 2 + $f2");
    x = expr_new(static_cast<long>(words.size()), words.data(), types);
    ASSERT_NE(x, nullptr);
    t_atom args[2], res{};
    args[0].a_type = A_LONG;
    args[0].a_w.w_long = 5;
    // Only one argument is passed, so $f2 counts as 0. The result is 5 * 2 + 0, and it is a float
    // because one operand is.
    ASSERT_EQ(expr_eval(x, 1, args, &res), 1);
    EXPECT_EQ(res.a_type, A_FLOAT);
    EXPECT_EQ(res.a_w.w_float, 10.0f);
    args[1].a_type = A_FLOAT;
    args[1].a_w.w_float = 0.5f;
    ASSERT_EQ(expr_eval(x, 2, args, &res), 1);
    EXPECT_EQ(res.a_w.w_float, 10.5f);
    EXPECT_EQ(qib::class_of(x), expr_getclass());
    freeobject(x);
    console_clear();
    // A live object of another class must be refused with a message and the answer 0, not treated
    // as an expression.
    EXPECT_EQ(expr_eval(reinterpret_cast<t_qib_expr *>(print_), 0, nullptr, &res), 0);
    EXPECT_EQ(lines(), Lines{kErr + "invalid object for expr_eval"});

    // Nesting is bounded at compile time, whatever the text's length.
    std::string deep(200, '(');
    deep += "1" + std::string(200, ')');
    objects::t_expr *e = reinterpret_cast<objects::t_expr *>(expr_new(0, nullptr, types));
    EXPECT_EQ(e, nullptr); // the empty text does not compile
    words = lex("1");
    // Compiled only to obtain an expression object on which ex_new can be called directly with the
    // deep text.
    x = expr_new(1, words.data(), types);
    ASSERT_NE(x, nullptr);
    console_clear();
    // Inlet entries are reset so that the second compile does not start from those of the first.
    for (auto &v : x->exp_var)
        v = objects::ex_ex{};
    // ex_new answers non-zero for failure, so 1 is the expected result here.
    EXPECT_EQ(objects::ex_new(x, deep.c_str()), 1);
    EXPECT_EQ(lines(), Lines{kErr + "expr: expression nested too deeply"});
    freeobject(x);
}

// Generated expressions against results worked out from the language rules
// (tests/fixtures/tables/gen_expr_cases.py writes the cases).
TEST_F(expr_e2e, differential_generated_expressions)
{
    std::ifstream in(std::string(QIB_FIXTURES) + "/tables/expr_cases.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int n = 0, mismatches = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        // Five fields separated by tabs: the expression, the values for $i1, $i2 and $f3, and the
        // expected result.
        std::string text, i1, i2, f3, want;
        std::getline(fields, text, '\t');
        std::getline(fields, i1, '\t');
        std::getline(fields, i2, '\t');
        std::getline(fields, f3, '\t');
        std::getline(fields, want, '\t');
        std::vector<t_atom> words = lex(text);
        t_atom types[9]{}, args[3], res{};
        args[0].a_type = A_LONG;
        args[0].a_w.w_long = static_cast<t_atom_long>(std::stoll(i1));
        args[1].a_type = A_LONG;
        args[1].a_w.w_long = static_cast<t_atom_long>(std::stoll(i2));
        args[2].a_type = A_FLOAT;
        // The float comes as the hex digits of its bit pattern, so no rounding of decimal text can
        // change the input.
        uint32_t bits = static_cast<uint32_t>(std::stoul(f3, nullptr, 16));
        // Copied byte by byte, since reading an integer through a float pointer is undefined in
        // C++.
        std::memcpy(&args[2].a_w.w_float, &bits, 4);
        t_qib_expr *x = expr_new(static_cast<long>(words.size()), words.data(), types);
        std::string got = "fail";
        if (x && expr_eval(x, 3, args, &res)) {
            char buf[64];
            if (res.a_type == A_LONG) {
                std::snprintf(buf, sizeof buf, "i %ld", static_cast<long>(res.a_w.w_long));
            } else {
                uint32_t rb;
                std::memcpy(&rb, &res.a_w.w_float, 4);
                // Every NaN counts as the same result.
                if (res.a_w.w_float != res.a_w.w_float)
                    rb = 0x7fc00000;
                // Float results are compared as bits too: 1.0 is written "f 3f800000", and a
                // difference in the last bit counts as a mismatch.
                std::snprintf(buf, sizeof buf, "f %08x", rb);
            }
            got = buf;
        }
        if (x)
            freeobject(x);
        ++n;
        // The counter rises only on a mismatch, because && stops at equal strings. The first 20
        // are shown in full and the others only counted, which keeps the output readable; the
        // check after the loop still fails for them.
        if (got != want && ++mismatches <= 20)
            ADD_FAILURE() << text << " with " << i1 << " " << i2 << " " << f3 << ": got " << got << ", want "
                          << want;
    }
    // Keeps a fixture that is empty or cut short from passing without testing anything.
    EXPECT_GE(n, 2000);
    EXPECT_EQ(mismatches, 0);
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

// An expression of numbers, number inlets and operators is evaluated from its flat form; the walk
// of its cells must give the same value, type and console lines, for the generated expressions
// and for the corners of the typing rules (zero divisors, unary operators on floats, shifts past
// the width, deep nesting). Programs with functions are left to the walk.
TEST_F(expr_e2e, flat_form_gives_what_the_walk_gives)
{
    // Hand-picked corners come first; the expressions of the generated cases are added to them
    // below.
    std::vector<std::string> texts = {"($i1*3+7)%1000-$i1/4%500",
                                      "$i1 / 0",
                                      "$i1 % 0",
                                      "$f3 / 0",
                                      "$i1 / 0.",
                                      "$f3 % 0",
                                      "-$f3",
                                      "~$f3",
                                      "!$f3",
                                      "!$i1",
                                      "-$i1",
                                      "~$i1",
                                      "$f3 % 2",
                                      "$f3 & 7",
                                      "$i1 << 33",
                                      "$i1 >> $i2",
                                      "$i1 && $f3",
                                      "$f3 || 0",
                                      "$i1 == $f3",
                                      "$f3 != 2.5",
                                      "$f3 <= $i2",
                                      "1 + 2 * 3 - 4 / 5 % 6",
                                      "$f3 * $f3 / $f3 - $f3"};
    std::string deep = "$i1";
    // Each round wraps the text in one more negation and pair of parentheses. After 60 rounds the
    // signs cancel out, so the value is that of $i1.
    for (int i = 0; i < 60; ++i)
        deep = "-(" + deep + ")";
    texts.push_back(deep);
    std::ifstream in(std::string(QIB_FIXTURES) + "/tables/expr_cases.txt");
    ASSERT_TRUE(in.good());
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            texts.push_back(line.substr(0, line.find('\t')));
    // Row k goes with floats[k]. The second row pairs the lowest 32-bit integer with -1, whose
    // quotient does not fit, and the third makes inlets used as divisors zero. The lowest value is
    // written as a subtraction because 2147483648 is not an int literal.
    const int32_t inputs[][2] = {{7, 100}, {-2147483647 - 1, -1}, {0, 0}, {12345, 3}};
    const float floats[] = {2.5f, 0.0f, -1e30f, 3.0f};
    int flat = 0;
    for (const std::string &expr_text : texts) {
        std::vector<t_atom> words = lex(expr_text);
        t_atom types[9]{};
        console_clear();
        t_qib_expr *x = expr_new(static_cast<long>(words.size()), words.data(), types);
        if (!x)
            continue;
        // exp_flat is null for expressions left to the walk; those are still run below but do not
        // count here.
        flat += x->exp_flat ? 1 : 0;
        for (std::size_t k = 0; k < std::size(inputs); ++k) {
            SCOPED_TRACE(expr_text + " with input " + std::to_string(k));
            t_atom args[3];
            atom_setlong(&args[0], inputs[k][0]);
            atom_setlong(&args[1], inputs[k][1]);
            atom_setfloat(&args[2], floats[k]);
            t_atom res{};
            console_clear();
            const short ok = expr_eval(x, 3, args, &res); // the flat form, where there is one
            // Saved before the console is cleared for the second evaluation, so that the two sets
            // of lines can be compared.
            const std::string lines_flat = text();
            qib_ex_ex walked{};
            console_clear();
            // Walks the same program from its first cell into a result of its own. x->exp_res must
            // still hold the first evaluation's result, as the checks below read it.
            const bool walk_ok = objects::ex_eval_at(x, x->exp_stack, &walked, 0) != nullptr;
            EXPECT_EQ(text(), lines_flat);
            // Both must succeed or both fail; after a failure there is no value to compare.
            ASSERT_EQ(ok != 0, walk_ok);
            if (!walk_ok)
                continue;
            EXPECT_EQ(walked.ex_type, x->exp_res.ex_type);
            // The four bytes are compared and not the numbers: a NaN would never equal itself, and
            // 0.0 would pass for -0.0.
            EXPECT_EQ(std::memcmp(&walked.ex_cont, &x->exp_res.ex_cont, 4), 0);
        }
        freeobject(x);
    }
    // Guards the test itself: if few expressions had a flat form, the loop would mostly compare
    // the walk with itself and prove nothing.
    EXPECT_GT(flat * 2, static_cast<int>(texts.size())); // most of them

    std::vector<t_atom> words = lex("min($i1, 3) + 1");
    t_atom types[9]{};
    t_qib_expr *x = expr_new(static_cast<long>(words.size()), words.data(), types);
    ASSERT_NE(x, nullptr);
    // The call to min is enough to leave the whole expression without a flat form, even though the
    // addition alone would have one.
    EXPECT_EQ(x->exp_flat, nullptr);
    freeobject(x);
}

} // namespace
} // namespace qib::test
