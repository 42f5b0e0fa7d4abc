// qpdf 11 asks callers to choose the PointerHolder transition level.
#define POINTERHOLDER_TRANSITION 4
#include "reading/pdf.h"

#include <ErrorCodes.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <fmt/format.h>
#include <poppler/cpp/poppler-global.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "app/ordered_work.h"
#include "reading/pdf_text_budget.h"
#include "reading/pdf_width_tables.h"
#include "reading/statement_document.h"

namespace kz {
namespace {

using PageTexts = std::expected<std::vector<std::string>, std::string>;

std::string load_failure(const std::string& reader_text) {
    return fmt::format(fmt::runtime(read_failure::pdf_load), reader_text);
}

enum class LoadError { password, other };
using LoadResult = std::expected<std::unique_ptr<QPDF>, std::pair<LoadError, std::string>>;

// Revisions 2 to 4 of the standard security handler (RC4, AES-128) take the
// password in PDFDocEncoding, 5 and 6 (AES-256) in UTF-8. Passwords are typed
// and saved as UTF-8, so a refused one of an older revision is tried again
// in its PDFDocEncoding form: none when that form is the same bytes or does
// not exist. `refused` is the document whose load refused the password; its
// trailer was read before the password was checked.
std::optional<std::string> pdf_doc_form(QPDF& refused, const std::string& password) {
    std::string converted;
    if (!QUtil::utf8_to_pdf_doc(password, converted) || converted == password) return std::nullopt;
    try {
        QPDFObjectHandle revision = refused.getTrailer().getKey("/Encrypt").getKey("/R");
        if (!revision.isInteger() || revision.getIntValue() >= 5) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return converted;
}

// qpdf keeps pointers into `bytes`, which must outlive the document. When
// the password is refused, `other_form` gets the form to try next, if any.
LoadResult load_with(std::string_view bytes, const std::string& password,
                     std::optional<std::string>* other_form = nullptr) {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    try {
        pdf->processMemoryFile("statement", bytes.data(), bytes.size(), password.c_str());
        return pdf;
    } catch (const QPDFExc& e) {
        const LoadError kind = e.getErrorCode() == qpdf_e_password ? LoadError::password
                                                                    : LoadError::other;
        if (kind == LoadError::password && other_form) *other_form = pdf_doc_form(*pdf, password);
        return std::unexpected(std::pair{kind, std::string(e.what())});
    } catch (const std::exception& e) {
        return std::unexpected(std::pair{LoadError::other, std::string(e.what())});
    }
}

// Every load of a statement with a password comes here. A password is tried
// as given, then in its PDFDocEncoding form where the file's revision takes
// that. A file protected only by an owner password has an empty user
// password and needs none to be read; a stale saved password must not make
// it unreadable.
LoadResult load_document(std::string_view bytes, const std::optional<std::string>& password) {
    std::optional<std::string> pdf_doc;
    auto loaded = load_with(bytes, password.value_or(std::string()), &pdf_doc);
    if (loaded || loaded.error().first != LoadError::password || !password || password->empty()) {
        return loaded;
    }
    if (pdf_doc) {
        auto converted = load_with(bytes, *pdf_doc);
        if (converted || converted.error().first != LoadError::password) return converted;
    }
    auto without = load_with(bytes, std::string());
    if (without) return without;
    return loaded;
}

// The bytes the text extractor reads: the file itself when the object
// reader found nothing to mend (no encryption, no damage it had to work
// round, no width table to repair), which saves writing a copy; else the
// decrypted, repaired document. The copy's streams keep their filters: only
// the encryption comes off, which keeps it cheap.
struct ExtractorInput {
    std::shared_ptr<Buffer> copy;  // none when the file is read as it is
    std::string_view bytes;
};

std::expected<ExtractorInput, std::string> extractor_input(QPDF& pdf, std::string_view original) {
    try {
        const bool repaired = repair_width_tables(pdf);
        if (!repaired && !pdf.isEncrypted() && !pdf.anyWarnings()) return ExtractorInput{nullptr, original};
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setPreserveEncryption(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.write();
        std::shared_ptr<Buffer> copy = writer.getBufferSharedPointer();
        const std::string_view bytes(reinterpret_cast<const char*>(copy->getBuffer()), copy->getSize());
        return ExtractorInput{std::move(copy), bytes};
    } catch (const std::exception& e) {
        return std::unexpected(load_failure(e.what()));
    }
}

std::expected<std::size_t, std::string> page_count(QPDF& pdf) {
    try {
        return QPDFPageDocumentHelper(pdf).getAllPages().size();
    } catch (const std::exception& e) {
        return std::unexpected(load_failure(e.what()));
    }
}

std::string page_failure(std::size_t number, std::string_view text) {
    return fmt::format(fmt::runtime(read_failure::pdf_page), number, text);
}

// The extractor's settings, once for the process, before any thread draws
// a page. It writes every complaint about a damaged file to standard error,
// a line per fault (one small hostile file wrote millions of lines), so
// complaints go nowhere. And it makes its colour profiles for the whole
// process (sRGB and XYZ, kept in GfxState's statics) in the first GfxState
// made, unguarded: two threads drawing their first pages at once both made
// them and both released the one they replaced, which freed a profile
// twice and ended the program. One GfxState made here, under the guard,
// leaves them made before any page is drawn.
void prepare_extractor() {
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        const ErrorCallback ignore = [](ErrorCategory, Goffset, const char*) {};
        static const GlobalParamsIniter settings(ignore);
        setErrorCallback(ignore);
        const PDFRectangle box(0, 0, 1, 1);
        const GfxState profiles_made(72, 72, &box, 0, false);
    });
}

// Whether a glyph is drawn at an angle that is no multiple of a right
// angle: its baseline, in page space, leans more than about 6 degrees (a
// tenth across to along) off both axes. Text set a degree or two askew, as a
// scan's text layer often is, stays. The glyph space of a Type 3 font is its font matrix, which may
// turn it as well.
bool drawn_diagonally(const GfxState& state) {
    double m[4];
    state.getFontTransMat(&m[0], &m[1], &m[2], &m[3]);
    const GfxFont* font = state.getFont().get();
    if (font && font->getType() == fontType3) {
        const double* f = font->getFontMatrix();
        const double x = f[0] * m[0] + f[1] * m[2];
        const double y = f[0] * m[1] + f[1] * m[3];
        m[0] = x;
        m[1] = y;
    }
    const double along = std::max(std::fabs(m[0]), std::fabs(m[1]));
    const double across = std::min(std::fabs(m[0]), std::fabs(m[1]));
    return across > 0.1 * along;
}

// Text in its physical layout, one visual line per line, without the
// glyphs drawn diagonally: a "DUPLICATE" or "COPY" stamp across the page is
// no line of the statement, and its letters would end the lines they cross.
// They are left out before they reach the layout, so they can neither start
// a word nor join one, and the page reads as it would without them. Pages
// turned by their /Rotate and text turned by right angles read as before.
class StraightTextDevice : public TextOutputDev {
public:
    explicit StraightTextDevice(std::string& out) : TextOutputDev(&append, &out, true, 0, false, false) {}

    void drawChar(GfxState* state, double x, double y, double dx, double dy, double origin_x, double origin_y,
                  CharCode code, int bytes, const Unicode* u, int u_length) override {
        if (drawn_diagonally(*state)) return;
        TextOutputDev::drawChar(state, x, y, dx, dy, origin_x, origin_y, code, bytes, u, u_length);
    }

private:
    static void append(void* out, const char* text, int length) {
        static_cast<std::string*>(out)->append(text, static_cast<std::size_t>(length));
    }
};

// The page's text as UTF-8. It passes through the extractor's UTF-16 form
// as it always has, which ends it at a NUL and mends broken sequences, so
// that a page reads the same as before diagonal text was left out.
std::string page_text(PDFDoc& document, int number) {
    std::string dumped;
    {
        StraightTextDevice device(dumped);
        document.displayPage(&device, number, 72, 72, 0, false, true, false);
    }
    const poppler::byte_array utf8 = poppler::ustring::from_utf8(dumped.c_str()).to_utf8();
    return std::string(utf8.begin(), utf8.end());
}

// The first page that failed, by index, and its failure text.
struct PageFailure {
    std::size_t index;
    std::string text;
};

// The pages still to render, handed out one at a time in page order so
// that threads finish together however uneven the pages are. A failure
// stops the handing out of later pages; earlier ones were all handed out
// already, so the first failure in page order is always found.
class PageQueue {
public:
    explicit PageQueue(std::size_t pages) : next_(0), end_(pages) {}

    std::optional<std::size_t> take() {
        const std::size_t i = next_.fetch_add(1);
        return i < end_.load() ? std::optional(i) : std::nullopt;
    }

    void failed_at(std::size_t index) {
        std::size_t end = end_.load();
        while (index < end && !end_.compare_exchange_weak(end, index)) {
        }
    }

private:
    std::atomic<std::size_t> next_;
    std::atomic<std::size_t> end_;
};

// Renders pages from the queue into `texts` with a document of its own:
// the extractor's documents must not be shared between threads. None, or
// this thread's first failure.
std::optional<PageFailure> render_queued_pages(std::string_view bytes, PageQueue& queue,
                                               std::vector<std::string>& texts) {
    const auto fail = [&](std::size_t index, std::string text) {
        queue.failed_at(index);
        return PageFailure{index, std::move(text)};
    };
    std::size_t current = 0;  // where an exception is reported
    try {
        PDFDoc document(new MemStream(bytes.data(), 0, static_cast<Goffset>(bytes.size()), Object(objNull)));
        // A document the extractor still sees as locked must never be asked
        // for pages: it cannot render them and may crash trying.
        if (!document.isOk()) {
            return fail(0, load_failure(document.getErrorCode() == errEncrypted ? "the document stays locked"
                                                                                 : "the text extractor cannot open it"));
        }
        const int available = document.getNumPages();
        while (const auto i = queue.take()) {
            current = *i;
            if (static_cast<long long>(*i) >= available) {
                return fail(*i, page_failure(*i + 1, "the text extractor has no such page"));
            }
            const int number = static_cast<int>(*i) + 1;
            if (!document.getPage(number)) return fail(*i, page_failure(*i + 1, "the page cannot be loaded"));
            texts[*i] = page_text(document, number);
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        return fail(current, load_failure(e.what()));
    }
}

// A long statement's pages are shared out between threads; opening a
// document costs about as much as a few pages, so short files stay on one
// thread.
constexpr std::size_t kPagesPerThread = 16;

PageTexts render_pages(std::string_view bytes, std::size_t pages) {
    prepare_extractor();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::unexpected(load_failure("the document is too large"));
    }
    std::vector<std::string> texts(pages);
    const std::size_t threads =
        std::max<std::size_t>(1, std::min<std::size_t>(worker_count(), pages / kPagesPerThread));
    PageQueue queue(pages);
    std::vector<std::optional<PageFailure>> failures(threads);
    if (threads == 1) {
        failures[0] = render_queued_pages(bytes, queue, texts);
    } else {
        std::vector<std::jthread> workers;
        for (std::size_t t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] { failures[t] = render_queued_pages(bytes, queue, texts); });
        }
    }  // joined before the texts are read
    const std::optional<PageFailure>* first = nullptr;
    for (const auto& failure : failures) {
        if (failure && (!first || failure->index < (*first)->index)) first = &failure;
    }
    if (first) return std::unexpected((*first)->text);
    return texts;
}

}  // namespace

PageTexts read_pdf_pages(std::string_view bytes, const std::optional<std::string>& password) {
    auto pdf = load_document(bytes, password);
    if (!pdf) {
        const auto& [kind, text] = pdf.error();
        if (kind == LoadError::password) {
            return std::unexpected(std::string(password ? read_failure::wrong_password
                                                        : read_failure::password_needed));
        }
        return std::unexpected(load_failure(text));
    }
    const auto input = extractor_input(**pdf, bytes);
    if (!input) return std::unexpected(input.error());
    const auto pages = page_count(**pdf);
    if (!pages) return std::unexpected(pages.error());
    if (const auto page = first_page_over_text_budget(**pdf)) {
        return std::unexpected(fmt::format(fmt::runtime(read_failure::too_much_text), *page));
    }
    pdf->reset();
    try {
        return render_pages(input->bytes, *pages);
    } catch (const std::exception& e) {
        return std::unexpected(load_failure(e.what()));
    }
}

bool pdf_opens_with(std::string_view bytes, const std::optional<std::string>& password) {
    return load_document(bytes, password).has_value();
}

}  // namespace kz
