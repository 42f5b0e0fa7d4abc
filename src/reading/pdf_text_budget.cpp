// qpdf 11 asks callers to choose the PointerHolder transition level.
#define POINTERHOLDER_TRANSITION 4
#include "reading/pdf_text_budget.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/Pipeline.hh>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "reading/pdf_content_text.h"

namespace kz {
namespace {

bool over(const TextCost& cost, const PageTextBudget& budget) {
    return cost.shows > budget.shows || cost.bytes > budget.bytes;
}

// The decoded bytes of a content stream as far as they decode: a stream
// whose filter fails part way still counts what it showed before.
class CollectBytes final : public Pipeline {
public:
    explicit CollectBytes(std::string& out) : Pipeline("text budget", nullptr), out_(out) {}
    void write(unsigned char const* data, size_t length) override {
        out_.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override {}

private:
    std::string& out_;
};

std::string decoded_contents(QPDFPageObjectHelper contents) {
    std::string bytes;
    CollectBytes out(bytes);
    try {
        contents.pipeContents(&out);
    } catch (const std::exception&) {
    }
    return bytes;
}

// What the forms of one page cost, each measured once however often it is
// drawn; a form that draws itself counts nothing the second time round.
struct Forms {
    const PageTextBudget& budget;
    std::map<QPDFObjGen, TextCost> known;
    std::set<QPDFObjGen> open;
    int depth = 0;

    TextCost cost_of(QPDFObjectHandle form, QPDFObjectHandle inherited_resources);
};

// The form a `Do` names in these resources, if it is one.
std::optional<QPDFObjectHandle> form_named(QPDFObjectHandle resources, std::string_view name) {
    if (!resources.isDictionary()) return std::nullopt;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return std::nullopt;
    QPDFObjectHandle form = xobjects.getKey(std::string(name));
    if (!form.isStream()) return std::nullopt;
    QPDFObjectHandle subtype = form.getDict().getKey("/Subtype");
    if (!subtype.isName() || subtype.getName() != "/Form") return std::nullopt;
    return form;
}

// Counts one content stream (a page's or a form's) and stops as soon as
// the budget is spent.
TextCost measure(Forms& forms, QPDFPageObjectHelper contents, QPDFObjectHandle resources) {
    const std::string bytes = decoded_contents(contents);
    const XObjectTextCost xobject = [&](std::string_view name) -> TextCost {
        try {
            if (auto form = form_named(resources, name)) return forms.cost_of(*form, resources);
        } catch (const std::exception&) {
        }
        return {};
    };
    return content_text_cost(bytes, {forms.budget.shows, forms.budget.bytes}, xobject);
}

TextCost Forms::cost_of(QPDFObjectHandle form, QPDFObjectHandle inherited_resources) {
    const QPDFObjGen id = form.getObjGen();
    if (const auto found = known.find(id); found != known.end()) return found->second;
    if (open.contains(id) || depth >= 32) return {};
    QPDFObjectHandle resources = form.getDict().getKey("/Resources");
    if (!resources.isDictionary()) resources = inherited_resources;
    open.insert(id);
    ++depth;
    const TextCost cost = measure(*this, QPDFPageObjectHelper(form), resources);
    --depth;
    open.erase(id);
    known.emplace(id, cost);
    return cost;
}

}  // namespace

std::optional<std::size_t> first_page_over_text_budget(QPDF& pdf, const PageTextBudget& budget) {
    std::vector<QPDFPageObjectHelper> pages;
    try {
        pages = QPDFPageDocumentHelper(pdf).getAllPages();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        Forms forms{budget, {}, {}, 0};
        QPDFObjectHandle resources;
        try {
            resources = pages[i].getAttribute("/Resources", false);
        } catch (const std::exception&) {
        }
        if (over(measure(forms, pages[i], resources), budget)) return i + 1;
    }
    return std::nullopt;
}

}  // namespace kz
