// The pull reader of JSON text: blanks, literals, numbers, texts with their escapes, and the
// line and column of every error.
#include "leitor_texto.hpp"

#include <charconv>
#include <cstring>

namespace korvane::leitura {

// Leaves p_ on the byte it returns without consuming it, so two calls in a row return the same
// byte. At the end of the text it returns nothing and p_ equals fim_.
std::optional<char> LeitorTexto::espiar() {
    while (p_ < fim_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    if (p_ == fim_) return std::nullopt;
    return *p_;
}

// Advances without a bounds check, so it is only called right after espiar() returned a byte.
void LeitorTexto::consumir() { ++p_; }

std::pair<std::uint64_t, std::uint64_t> LeitorTexto::posicao(const char* ate) const {
    std::uint64_t linha = 1;
    const char* inicio_linha = inicio_;
    for (const char* c = inicio_; c < ate; ++c) {
        if (*c == '\n') {
            ++linha;
            inicio_linha = c + 1;
        }
    }
    return {linha, static_cast<std::uint64_t>(ate - inicio_linha)};
}

// Passes p_, which sits just past the last consumed byte, so the column is the 1-based column of
// that byte.
ErroLeitura LeitorTexto::erro(std::string texto) const {
    auto [linha, coluna] = posicao(p_);
    return {std::move(texto) + " at line " + std::to_string(linha) + " column " + std::to_string(coluna)};
}

ErroLeitura LeitorTexto::erro_adiante(std::string texto) const {
    auto [linha, coluna] = posicao(p_ < fim_ ? p_ + 1 : p_);
    return {std::move(texto) + " at line " + std::to_string(linha) + " column " + std::to_string(coluna)};
}

namespace {

int valor_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Picks 1 to 4 bytes by the code point's range, so 0xE9 becomes 0xC3 0xA9. The callers below pass
// at most 0x10FFFF, the largest value a surrogate pair yields.
void anexar_utf8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
        s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// The caller must have seen '"' at p_, because the opening quote is skipped unchecked. destino is
// cleared first, so text from an earlier call never joins the result.
std::optional<ErroLeitura> LeitorTexto::ler_texto(std::string& destino) {
    destino.clear();
    ++p_;  // opening quote
    for (;;) {
        const char* trecho = p_;
        // Copies runs of printable ASCII in one append. The loop stops at a quote, a backslash, a
        // control byte, a byte of 0x80 or more, or the end of the text.
        while (p_ < fim_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
               static_cast<unsigned char>(*p_) < 0x80)
            ++p_;
        destino.append(trecho, p_);
        if (p_ == fim_) return erro("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            return std::nullopt;
        }
        // The control byte is consumed first so that the reported column is that byte's own.
        if (c < 0x20) {
            ++p_;
            return erro("control character (\\u0000-\\u001F) found while parsing a string");
        }
        // A length of 0 is refused. Otherwise the n bytes are copied unchanged and the fast loop
        // resumes after them.
        if (c >= 0x80) {
            const std::size_t n = sequencia_utf8(reinterpret_cast<const unsigned char*>(p_),
                                              reinterpret_cast<const unsigned char*>(fim_));
            if (n == 0) {
                ++p_;
                return erro("invalid unicode code point");
            }
            destino.append(p_, n);
            p_ += n;
            continue;
        }
        // backslash
        ++p_;
        if (p_ == fim_) return erro("EOF while parsing a string");
        // The byte after the backslash is consumed here, so each escape error below is positioned
        // at or after it.
        const char e = *p_++;
        switch (e) {
            case '"': destino.push_back('"'); break;
            case '\\': destino.push_back('\\'); break;
            case '/': destino.push_back('/'); break;
            case 'b': destino.push_back('\b'); break;
            case 'f': destino.push_back('\f'); break;
            case 'n': destino.push_back('\n'); break;
            case 'r': destino.push_back('\r'); break;
            case 't': destino.push_back('\t'); break;
            case 'u': {
                // Reads exactly four hex digits, most significant first: "00e9" gives 0xE9. Each
                // digit is consumed before it is checked, so a bad digit is reported at its own
                // column.
                auto ler4 = [&](std::uint32_t& cp) -> std::optional<ErroLeitura> {
                    cp = 0;
                    for (int i = 0; i < 4; ++i) {
                        if (p_ == fim_) return erro("EOF while parsing a string");
                        const int h = valor_hex(*p_++);
                        if (h < 0) return erro("invalid escape");
                        cp = (cp << 4) | static_cast<std::uint32_t>(h);
                    }
                    return std::nullopt;
                };
                std::uint32_t cp;
                if (auto err = ler4(cp)) return err;
                // A value in DC00-DFFF may only come second in a pair, so meeting it first is an
                // error.
                if (cp >= 0xDC00 && cp <= 0xDFFF) return erro("lone leading surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (fim_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                        if (p_ < fim_) ++p_;
                        return erro("unexpected end of hex escape");
                    }
                    p_ += 2;
                    std::uint32_t baixo;
                    if (auto err = ler4(baixo)) return err;
                    if (baixo < 0xDC00 || baixo > 0xDFFF) return erro("lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (baixo - 0xDC00);
                }
                anexar_utf8(destino, cp);
                break;
            }
            default: return erro("invalid escape");
        }
    }
}

// The first letter was already matched by ler_escalar, so only the rest is compared. Nothing after
// the literal is checked here, so "truex" leaves 'x' for the caller.
std::optional<ErroLeitura> LeitorTexto::ler_literal(std::string_view resto) {
    ++p_;
    for (char c : resto) {
        if (p_ == fim_) return erro("EOF while parsing a value");
        if (*p_++ != c) return erro("expected ident");
    }
    return std::nullopt;
}

// Checks the number grammar before converting, so from_chars only sees well-formed text. The
// grammar is an optional minus, then a lone 0 or digits not starting with 0, then an optional
// fraction and an optional exponent.
std::optional<ErroLeitura> LeitorTexto::ler_numero(Json& destino) {
    const char* inicio = p_;
    bool negativo = false;
    if (*p_ == '-') {
        negativo = true;
        ++p_;
    }
    auto digito = [&] { return p_ < fim_ && *p_ >= '0' && *p_ <= '9'; };
    if (!digito()) {
        if (p_ < fim_) ++p_;
        return erro("invalid number");
    }
    if (*p_ == '0') {
        ++p_;
        // A leading zero may not be followed by a digit. In "01" the error names column 2, the
        // '1'.
        if (digito()) return erro_adiante("invalid number");
    } else {
        while (digito()) ++p_;
    }
    bool fracao = false;
    if (p_ < fim_ && *p_ == '.') {
        fracao = true;
        ++p_;
        if (!digito()) {
            if (p_ < fim_) ++p_;
            return erro("invalid number");
        }
        while (digito()) ++p_;
    }
    if (p_ < fim_ && (*p_ == 'e' || *p_ == 'E')) {
        // An exponent also marks the number as non-integral, so "1e2" becomes the double 100.0.
        fracao = true;
        ++p_;
        if (p_ < fim_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (!digito()) {
            if (p_ < fim_) ++p_;
            return erro("invalid number");
        }
        while (digito()) ++p_;
    }
    // An integer that overflows its type fails from_chars and falls through to the double path. So
    // 18446744073709551616 is kept as a double rather than refused.
    if (!fracao) {
        if (!negativo) {
            std::uint64_t u;
            auto [ptr, ec] = std::from_chars(inicio, p_, u);
            if (ec == std::errc{} && ptr == p_) {
                destino = u;
                return std::nullopt;
            }
        } else {
            std::int64_t i;
            auto [ptr, ec] = std::from_chars(inicio, p_, i);
            if (ec == std::errc{} && ptr == p_) {
                // "-0" keeps its sign as -0.0: it must never read as the unsigned 0.
                if (i == 0)
                    destino = -0.0;
                else
                    destino = i;
                return std::nullopt;
            }
        }
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(inicio, p_, d);
    if (ec == std::errc::result_out_of_range && ptr == p_) {
        // A magnitude beyond what a double holds is refused, not rounded to infinity.
        return erro("number out of range");
    }
    destino = d;
    return std::nullopt;
}

// Dispatches on the first non-blank byte. For '[' and '{' only an empty container is stored, and
// the bracket is left for the caller.
std::optional<ErroLeitura> LeitorTexto::ler_escalar(Json& destino) {
    auto c = espiar();
    if (!c) return erro("EOF while parsing a value");
    switch (*c) {
        case 'n': destino = nullptr; return ler_literal("ull");
        case 't': destino = true; return ler_literal("rue");
        case 'f': destino = false; return ler_literal("alse");
        case '"': {
            std::string s;
            if (auto e = ler_texto(s)) return e;
            destino = std::move(s);
            return std::nullopt;
        }
        case '[': destino = Json::array(); return std::nullopt;
        case '{': destino = Json::object(); return std::nullopt;
        default:
            if (*c == '-' || (*c >= '0' && *c <= '9')) return ler_numero(destino);
            return erro_adiante("expected value");
    }
}

// A scalar is consumed, so the position falls just after it. A container is not consumed. A syntax
// error inside the scalar is returned instead of the type error.
ErroLeitura LeitorTexto::tipo_invalido(std::string_view esperado) {
    Json valor;
    if (auto e = ler_escalar(valor)) return *e;
    return erro(erro_tipo_invalido(valor, esperado).texto);
}

// nivel counts the containers opened by this recursion, on top of profundidade. With profundidade
// 0, the top container is depth 1 and each nested one adds 1. A container past
// PROFUNDIDADE_MAXIMA_JSON is refused before its content is read.
std::optional<ErroLeitura> LeitorTexto::pular_valor(int nivel) {
    auto c = espiar();
    if (!c) return erro("EOF while parsing a value");
    if (*c != '[' && *c != '{') {
        Json descartado;
        return ler_escalar(descartado);
    }
    if (profundidade + nivel + 1 > PROFUNDIDADE_MAXIMA_JSON) {
        consumir();
        return erro("recursion limit exceeded");
    }
    const bool objeto = *c == '{';
    const char fecho = objeto ? '}' : ']';
    consumir();
    bool primeiro = true;
    for (;;) {
        auto d = espiar();
        if (!d) return erro(objeto ? "EOF while parsing an object" : "EOF while parsing a list");
        if (*d == fecho) {
            consumir();
            return std::nullopt;
        }
        // Each element after the first needs a comma, and a comma just before the closer is
        // refused, so "[1,]" fails at ']'.
        if (!primeiro) {
            if (*d != ',') return erro_adiante(objeto ? "expected `,` or `}`" : "expected `,` or `]`");
            consumir();
            d = espiar();
            if (!d) return erro(objeto ? "EOF while parsing an object" : "EOF while parsing a list");
            if (*d == fecho) return erro_adiante("trailing comma");
        }
        primeiro = false;
        // Keys are decoded only to check their syntax and then dropped, so repeated keys inside a
        // skipped value go unnoticed.
        if (objeto) {
            if (*d != '"') return erro_adiante("key must be a string");
            std::string chave;
            if (auto e = ler_texto(chave)) return e;
            auto dois_pontos = espiar();
            if (!dois_pontos) return erro("EOF while parsing an object");
            if (*dois_pontos != ':') return erro_adiante("expected `:`");
            consumir();
        }
        if (auto e = pular_valor(nivel + 1)) return e;
    }
}

// Called after the top value; a leftover non-blank byte is reported at its own column.
std::optional<ErroLeitura> LeitorTexto::fim() {
    if (espiar()) return erro_adiante("trailing characters");
    return std::nullopt;
}

}  // namespace korvane::leitura
