/*
 * Checks the pull scanner for XML against pugixml, used as the yardstick for what a document
 * means. Sample documents go through both parsers: tree_view flattens the pugixml tree into lines,
 * pull_view builds the same lines from the scanner's events, and the two lists must match. Each
 * document is scanned whole and again from a source that hands out a few bytes at a time, so
 * results and error texts may not depend on where a read ends. Further tests cover refused
 * documents and the reading of unsigned numbers.
 */
#include "reading/xml_pull.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "reading/spreadsheet_formats.h"

namespace kz {
namespace {

// Each element as "depth name [attribute a] : first text", in document
// order: what the sheet reader takes from an element.
std::vector<std::string> tree_view(const pugi::xml_node& node, std::size_t depth, std::vector<std::string>& out) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        // A line goes in before its children are visited, which gives document order.
        // `<r><v>12</v></r>` becomes "1 r : " and then "2 v : 12".
        std::string line = std::to_string(depth) + " " + c.name();
        if (const auto a = c.attribute("a")) line += std::string(" [") + a.value() + "]";
        // text() looks only at the element's own direct text or CDATA children and takes the
        // first, so in `<t><b/>tail</t>` the word "tail" belongs to t and b stays empty.
        out.push_back(line + " : " + c.text().get());
        tree_view(c, depth + 1, out);
    }
    return out;
}

// Pieces of 1 and 3 bytes cut every piece of markup and text somewhere.
constexpr std::size_t kPieces[] = {0, 1, 3, 1 << 20};

// The scanner over the part held whole (piece 0) or read `piece` bytes at a
// time.
XmlPull pull_over(std::string_view xml, std::size_t piece) {
    if (piece == 0) return XmlPull(xml, "part");
    return XmlPull(
        [xml, piece, at = std::size_t{0}](char* out, std::size_t size) mutable -> std::expected<std::size_t, std::string> {
            // Limited by the piece, by the caller's buffer and by what is left. Eight bytes in
            // pieces of 3 arrive as 3, 3, 2 and then 0, which marks the end.
            const std::size_t n = std::min({piece, size, xml.size() - at});
            std::copy_n(xml.data() + at, n, out);
            at += n;
            return n;
        },
        "part");
}

std::vector<std::string> pull_view(std::string_view xml, std::size_t piece) {
    XmlPull pull = pull_over(xml, piece);
    std::vector<std::string> out;
    std::vector<std::size_t> open;  // index in out of each open element
    // Runs parallel to `open`: true once that element has its text, so both must be pushed and
    // popped together.
    std::vector<bool> taken;
    while (true) {
        auto event = pull.next();
        EXPECT_TRUE(event) << xml << ": " << event.error();
        if (!event || *event == XmlPull::Event::done) break;
        if (*event == XmlPull::Event::start) {
            std::string line = std::to_string(pull.depth()) + " " + std::string(pull.local_name());
            if (const auto a = pull.attribute("a")) line += " [" + *a + "]";
            open.push_back(out.size());
            taken.push_back(false);
            out.push_back(line + " : ");
        } else if (*event == XmlPull::Event::text) {
            // Only the first text that is not ignorable counts, to match what text().get() gives
            // for the tree. In `first<!-- c -->second` the line keeps "first".
            if (!taken.back() && !pull.ignorable_text()) {
                out[open.back()] += pull.text();
                taken.back() = true;
            }
        } else {
            open.pop_back();
            taken.pop_back();
        }
    }
    return out;
}

TEST(XmlPull, ReadsElementsAttributesAndTextsAsTheTreeParserDoes) {
    const char* cases[] = {
        "<r><v>12</v><v>  </v><t> a b </t></r>",
        "<r a='x &amp; &lt;y&gt; &quot;&apos;'><t>&#65;&#x42;&#x10FFFF;&#233; &unknown; &#xZZ; &amp</t></r>",
        "<?xml version=\"1.0\"?><!-- lead --><r><t><![CDATA[ <raw> & ]]></t><t><![CDATA[  ]]></t></r>",
        "<r><t>first<!-- c -->second</t><t><?pi x?>after</t><t><b/>tail</t></r>",
        "<r a=\"line\r\nend\ttab\"><t>one\r\ntwo\rthree</t></r>",
        "<x:r xmlns:x='u'><x:c a='1'/><x:c\n a = \"2\" ><x:v>3</x:v></x:c></x:r>",
        "<r><si><t>A</t><r><t>B</t><t>C</t></r><rPh><t>D</t></rPh></si></r>",
    };
    for (const char* xml : cases) {
        pugi::xml_document document;
        // The default flags drop comments, processing instructions and text of white space only,
        // so `<v>  </v>` has an empty text in the tree. The scanner has to report the same.
        ASSERT_TRUE(document.load_string(xml, pugi::parse_default | pugi::parse_doctype)) << xml;
        std::vector<std::string> tree;
        tree_view(document, 1, tree);
        // The scanner names elements by local name; the cases' prefixes are
        // dropped from the tree's view for the comparison.
        for (auto& line : tree) {
            // Turns "1 x:r : " into "1 r : ". Only the first "x:" of a line goes, so a new case
            // must not carry those two characters in an attribute or text.
            if (const auto colon = line.find("x:"); colon != std::string::npos) line.erase(colon, 2);
        }
        for (const std::size_t piece : kPieces) EXPECT_EQ(pull_view(xml, piece), tree) << xml << " in pieces of " << piece;
    }
}

TEST(XmlPull, RefusesWhatTheTreeParserRefuses) {
    // Each fault is compared as a whole, byte offset included. In the first case `<r>` and `<t>`
    // take 3 bytes each and "open" 4, so the wrong end tag starts at byte 10.
    const std::pair<const char*, const char*> cases[] = {
        {"<r><t>open</r>", "part is not well-formed XML: start-end tags mismatch at byte 10"},
        {"<r><t>", "part is not well-formed XML: the element 't' is not closed at byte 6"},
        {"", "part is not well-formed XML: no document element found at byte 0"},
        {"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", "part declares a document type, which is refused"},
        {"<r a=1/>", "part is not well-formed XML: a bad attribute at byte 0"},
        {"<r><!-- open</r>", "part is not well-formed XML: unexpected end of data at byte 3"},
    };
    for (const auto& [xml, fault] : cases) {
        for (const std::size_t piece : kPieces) {
            XmlPull pull = pull_over(xml, piece);
            std::string got;
            while (true) {
                auto event = pull.next();
                if (!event) {
                    got = event.error();
                    break;
                }
                // Reaching the end without a fault leaves `got` empty, which fails the comparison
                // below, as every expected fault has text.
                if (*event == XmlPull::Event::done) break;
            }
            EXPECT_EQ(got, fault) << xml << " in pieces of " << piece;
        }
        pugi::xml_document document;
        EXPECT_FALSE(parse_workbook_xml(xml, "part")) << xml;
    }
}

TEST(XmlPull, UnsignedNumbersReadAsTheTreeParserReadsThem) {
    for (const char* text : {"12", " 7", "0x1F", "+3", "12abc", "", "abc", "99999999999999999999999", "-2"}) {
        pugi::xml_document document;
        document.append_child("v").text().set(text);
        // The expected value comes from pugixml at run time, so blanks, signs, hex, trailing
        // letters and overflow are all held to the library's own rules.
        EXPECT_EQ(xml_unsigned(text), document.child("v").text().as_ullong()) << text;
    }
}

}  // namespace
}  // namespace kz
