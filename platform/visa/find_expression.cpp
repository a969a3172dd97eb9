// viFindRsrc's resource expressions: a recursive-descent compiler into a
// Thompson automaton and a simulation of it, so that matching takes time in
// proportion to the name's length times the expression's, whatever the input.
#include "platform/visa/find_expression.h"

#include <cstring>
#include <new>

namespace {

constexpr std::size_t kMaxExpression = VI_FIND_BUFLEN - 1;
constexpr int kMaxDepth = 32;

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Adds c in both cases: resource names match whatever their spelling.
void acceptNoCase(std::bitset<256> *set, char c) {
    set->set(static_cast<unsigned char>(lowerAscii(c)));
    set->set(static_cast<unsigned char>(upperAscii(c)));
}

// An exit of a fragment that is still to be joined to what follows.
struct Hole {
    int state;
    bool alt;
};

struct Fragment {
    int start;
    std::vector<Hole> holes;
};

class Compiler {
  public:
    Compiler(const char *text, std::vector<VtxFindState> *states) : p_(text), states_(states) {}

    // alternatives := sequence ('|' sequence)*
    ViStatus alternatives(Fragment *out) {
        ViStatus st = sequence(out);
        while (st >= VI_SUCCESS && *p_ == '|') {
            ++p_;
            Fragment right;
            st = sequence(&right);
            if (st < VI_SUCCESS) break;
            int s = add({VtxFindState::split, {}, out->start, right.start});
            out->start = s;
            out->holes.insert(out->holes.end(), right.holes.begin(), right.holes.end());
        }
        return st;
    }

    const char *rest() const { return p_; }

  private:
    // sequence := (atom quantifier*)+
    ViStatus sequence(Fragment *out) {
        bool first = true;
        while (*p_ && *p_ != '|' && *p_ != ')') {
            Fragment piece;
            ViStatus st = atom(&piece);
            if (st < VI_SUCCESS) return st;
            quantifiers(&piece);
            if (first) {
                *out = std::move(piece);
                first = false;
            } else {
                patch(out->holes, piece.start);
                out->holes = std::move(piece.holes);
            }
        }
        return first ? VI_ERROR_INV_EXPR : VI_SUCCESS;
    }

    void quantifiers(Fragment *piece) {
        while (*p_ == '*' || *p_ == '+') {
            bool star = *p_++ == '*';
            int loop = add({VtxFindState::split, {}, piece->start, -1});
            patch(piece->holes, loop);
            piece->holes.assign(1, Hole{loop, true});
            if (star) piece->start = loop;
        }
    }

    ViStatus atom(Fragment *out) {
        std::bitset<256> set;
        char c = *p_++;
        switch (c) {
            case '*':
            case '+':
                return VI_ERROR_INV_EXPR;  // nothing to repeat
            case '{':
            case '}':
                return VI_ERROR_NSUP_OPER;
            case ']':
                return VI_ERROR_INV_EXPR;
            case '(':
                return group(out);
            case '[': {
                ViStatus st = bracket(&set);
                if (st < VI_SUCCESS) return st;
                break;
            }
            case '?':
                set.set();
                set.reset(0);
                break;
            case '\\':
                if (*p_ == 0) return VI_ERROR_INV_EXPR;
                acceptNoCase(&set, *p_++);
                break;
            default:
                acceptNoCase(&set, c);
                break;
        }
        int s = add({VtxFindState::chars, set, -1, -1});
        *out = Fragment{s, {Hole{s, false}}};
        return VI_SUCCESS;
    }

    ViStatus group(Fragment *out) {
        if (++depth_ > kMaxDepth) return VI_ERROR_INV_EXPR;
        ViStatus st = alternatives(out);
        if (st >= VI_SUCCESS && *p_ != ')') st = VI_ERROR_INV_EXPR;
        if (st >= VI_SUCCESS) ++p_;
        --depth_;
        return st;
    }

    // The list of a bracket expression, up to and past its ']'.
    ViStatus bracket(std::bitset<256> *set) {
        bool negate = *p_ == '^';
        if (negate) ++p_;
        bool any = false;
        while (*p_ && (*p_ != ']' || !any)) {
            char from = *p_++;
            if (from == '\\' && *p_) from = *p_++;
            char to = from;
            if (p_[0] == '-' && p_[1] && p_[1] != ']') {
                to = p_[1];
                p_ += 2;
                if (static_cast<unsigned char>(to) < static_cast<unsigned char>(from))
                    return VI_ERROR_INV_EXPR;
            }
            for (unsigned c = static_cast<unsigned char>(from); c <= static_cast<unsigned char>(to);
                 ++c)
                acceptNoCase(set, static_cast<char>(c));
            any = true;
        }
        if (*p_ != ']') return VI_ERROR_INV_EXPR;
        ++p_;
        if (negate) {
            set->flip();
            set->reset(0);
        }
        return VI_SUCCESS;
    }

    int add(const VtxFindState &state) {
        states_->push_back(state);
        return static_cast<int>(states_->size() - 1);
    }

    void patch(const std::vector<Hole> &holes, int to) {
        for (const Hole &h : holes) {
            VtxFindState &s = (*states_)[h.state];
            (h.alt ? s.alt : s.out) = to;
        }
    }

    const char *p_;
    std::vector<VtxFindState> *states_;
    int depth_ = 0;
};

// Adds `state` and every state reachable from it without a character.
void addClosure(const VtxFindPattern &p, int state, std::vector<char> *in, std::vector<int> *list) {
    std::vector<int> stack{state};
    while (!stack.empty()) {
        int s = stack.back();
        stack.pop_back();
        if (s < 0 || (*in)[s]) continue;
        (*in)[s] = 1;
        list->push_back(s);
        const VtxFindState &st = p.states[s];
        if (st.kind == VtxFindState::split) {
            stack.push_back(st.alt);
            stack.push_back(st.out);
        }
    }
}

}  // namespace

ViStatus vtxvisa_find_compile(const char *expr, VtxFindPattern *out) {
    out->states.clear();
    out->start = -1;
    if (!expr || !*expr || strnlen(expr, kMaxExpression + 1) > kMaxExpression)
        return VI_ERROR_INV_EXPR;
    try {
        Compiler compiler(expr, &out->states);
        Fragment whole;
        ViStatus st = compiler.alternatives(&whole);
        if (st >= VI_SUCCESS && *compiler.rest() != 0) st = VI_ERROR_INV_EXPR;
        if (st < VI_SUCCESS) {
            out->states.clear();
            return st;
        }
        out->states.push_back({VtxFindState::match, {}, -1, -1});
        int match = static_cast<int>(out->states.size() - 1);
        for (const Hole &h : whole.holes)
            (h.alt ? out->states[h.state].alt : out->states[h.state].out) = match;
        out->start = whole.start;
        return VI_SUCCESS;
    } catch (const std::bad_alloc &) {
        out->states.clear();
        return VI_ERROR_ALLOC;
    }
}

bool vtxvisa_find_match(const VtxFindPattern &pattern, const char *name) {
    if (pattern.start < 0 || !name) return false;
    const std::size_t n = pattern.states.size();
    std::vector<char> inNow(n, 0), inNext(n, 0);
    std::vector<int> now, next;
    addClosure(pattern, pattern.start, &inNow, &now);
    for (const char *c = name; *c && !now.empty(); ++c) {
        next.clear();
        std::fill(inNext.begin(), inNext.end(), 0);
        for (int s : now) {
            const VtxFindState &st = pattern.states[s];
            if (st.kind == VtxFindState::chars && st.accepts.test(static_cast<unsigned char>(*c)))
                addClosure(pattern, st.out, &inNext, &next);
        }
        now.swap(next);
        inNow.swap(inNext);
    }
    for (int s : now)
        if (pattern.states[s].kind == VtxFindState::match) return true;
    return false;
}
