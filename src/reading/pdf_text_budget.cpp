// qpdf 11 asks callers to choose the PointerHolder transition level.
#define POINTERHOLDER_TRANSITION 4
#include "reading/pdf_text_budget.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace kz {
namespace {

struct Cost {
    std::uint64_t shows = 0;
    std::uint64_t bytes = 0;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool over(const Cost& cost, const PageTextBudget& budget) {
    return cost.shows > budget.shows || cost.bytes > budget.bytes;
}

std::uint64_t shown_bytes(QPDFObjectHandle operand) {
    if (operand.isString()) return operand.getStringValue().size();
    std::uint64_t bytes = 0;
    if (operand.isArray()) {
        for (int i = 0; i < operand.getArrayNItems(); ++i) {
            QPDFObjectHandle item = operand.getArrayItem(i);
            if (item.isString()) bytes = saturating_add(bytes, item.getStringValue().size());
        }
    }
    return bytes;
}

class Measure;

// What the forms of one page cost, each measured once however often it is
// drawn; a form that draws itself counts nothing the second time round.
struct Forms {
    const PageTextBudget& budget;
    std::map<QPDFObjGen, Cost> known;
    std::set<QPDFObjGen> open;
    int depth = 0;

    Cost cost_of(QPDFObjectHandle form, QPDFObjectHandle inherited_resources);
};

// Counts one content stream (a page's or a form's) operator by operator and
// stops as soon as the budget is spent.
class Measure final : public QPDFObjectHandle::ParserCallbacks {
public:
    Measure(Forms& forms, QPDFObjectHandle resources) : forms_(forms), resources_(std::move(resources)) {}

    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            last_operand_ = object;
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            add({1, last_operand_.isInitialized() ? shown_bytes(last_operand_) : 0});
        } else if (op == "Do" && last_operand_.isInitialized() && last_operand_.isName()) {
            add(form_cost(last_operand_.getName()));
        }
        last_operand_ = QPDFObjectHandle();
    }
    void handleEOF() override {}

    const Cost& cost() const { return cost_; }

private:
    void add(const Cost& more) {
        cost_.shows = saturating_add(cost_.shows, more.shows);
        cost_.bytes = saturating_add(cost_.bytes, more.bytes);
        if (over(cost_, forms_.budget)) terminateParsing();
    }

    Cost form_cost(const std::string& name) {
        if (!resources_.isDictionary()) return {};
        QPDFObjectHandle xobjects = resources_.getKey("/XObject");
        if (!xobjects.isDictionary()) return {};
        QPDFObjectHandle form = xobjects.getKey(name);
        if (!form.isStream()) return {};
        QPDFObjectHandle subtype = form.getDict().getKey("/Subtype");
        if (!subtype.isName() || subtype.getName() != "/Form") return {};
        return forms_.cost_of(form, resources_);
    }

    Forms& forms_;
    QPDFObjectHandle resources_;
    QPDFObjectHandle last_operand_;
    Cost cost_;
};

// Parses and counts; a stream that does not parse counts as far as it went.
Cost measure(Forms& forms, QPDFPageObjectHelper contents, QPDFObjectHandle resources) {
    Measure counter(forms, std::move(resources));
    try {
        contents.parseContents(&counter);
    } catch (const std::exception&) {
    }
    return counter.cost();
}

Cost Forms::cost_of(QPDFObjectHandle form, QPDFObjectHandle inherited_resources) {
    const QPDFObjGen id = form.getObjGen();
    if (const auto found = known.find(id); found != known.end()) return found->second;
    if (open.contains(id) || depth >= 32) return {};
    QPDFObjectHandle resources = form.getDict().getKey("/Resources");
    if (!resources.isDictionary()) resources = inherited_resources;
    open.insert(id);
    ++depth;
    const Cost cost = measure(*this, QPDFPageObjectHelper(form), resources);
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
