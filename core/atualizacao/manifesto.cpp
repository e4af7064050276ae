// The update manifest reader and the version order.
#include "korvane/atualizacao/manifesto.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "korvane/registros/json.hpp"

namespace korvane::atualizacao {

namespace {

// Byte test against ASCII '0' through '9' only, so it never depends on the locale the way
// std::isdigit can.
bool digito(char c) { return c >= '0' && c <= '9'; }

// An empty text is not numeric, so an empty identifier reaches the leading-zero and comparison
// rules as non-numeric.
bool numerico(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), digito); }

// Allowed identifier characters are ASCII letters, digits and '-'; an empty identifier is
// rejected, which also covers "a..b", a leading or trailing dot, and an empty part after '+' or
// '-'.
bool identificador_valido(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return digito(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Splits a dotted pre-release or build part into identifiers, failing at the first invalid one.
// For example "rc.1" gives {"rc", "1"}, and with pre set "rc.01" fails on the leading zero. Build
// identifiers such as "001" are accepted.
std::expected<std::vector<std::string>, std::string> ler_identificadores(std::string_view parte, bool pre) {
    std::vector<std::string> ids;
    for (;;) {
        const auto ponto = parte.find('.');
        // When no dot is left, ponto is npos and substr takes the rest, so the final identifier is
        // handled by the same checks.
        const std::string_view id = parte.substr(0, ponto);
        if (!identificador_valido(id)) return std::unexpected(std::string("unexpected character in version"));
        if (pre && numerico(id) && id.size() > 1 && id[0] == '0')
            return std::unexpected(std::string("invalid leading zero in pre-release identifier"));
        ids.emplace_back(id);
        if (ponto == std::string_view::npos) break;
        parte.remove_prefix(ponto + 1);
    }
    return ids;
}

// Reads one of the three core numbers, with qual ("major", "minor" or "patch") named in each
// message. For example "07" fails the leading-zero rule, while a lone "0" passes.
std::expected<unsigned long long, std::string> ler_numero(std::string_view s, const char* qual) {
    if (s.empty()) return std::unexpected(std::string("empty string, expected a semver version"));
    if (!numerico(s)) return std::unexpected(std::string("unexpected character in ") + qual + " version number");
    if (s.size() > 1 && s[0] == '0') return std::unexpected(std::string("invalid leading zero in ") + qual + " version number");
    unsigned long long n = 0;
    // from_chars reports result_out_of_range for anything above 18446744073709551615. Digits were
    // already checked, so overflow is the only failure left here.
    const auto [fim, erro] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (erro != std::errc() || fim != s.data() + s.size())
        return std::unexpected(std::string("value of ") + qual + " version number exceeds u64::MAX");
    return n;
}

// Identifier lists ordered as semantic versioning orders pre-release identifiers.
std::strong_ordering comparar_ids(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // Compares pairwise up to the shorter list. If every shared identifier ties, the shorter list
    // is lower, so {"alpha"} < {"alpha", "1"}.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool na = numerico(a[i]), nb = numerico(b[i]);
        if (na && nb) {
            // Without leading zeros (pre-release), the longer number is the larger; build
            // identifiers may carry them, so they are skipped before comparing.
            std::string_view x = a[i], y = b[i];
            while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
            while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
            // After stripping, "10" outranks "9" on length alone, so digit strings of any size
            // compare without converting them to numbers.
            if (x.size() != y.size()) return x.size() <=> y.size();
            if (const auto c = x.compare(y); c != 0) return c <=> 0;
            // Equal values that differ only in leading zeros are still ordered by their raw text,
            // so "01" < "1" and the result stays a strong ordering.
            if (const auto c = a[i].compare(b[i]); c != 0) return c <=> 0;
        } else if (na != nb) {
            // A numeric identifier ranks below an alphanumeric one, so "1" < "alpha".
            return na ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (const auto c = a[i].compare(b[i]); c != 0) {
            return c <=> 0;
        }
    }
    return a.size() <=> b.size();
}

// Appends the identifiers joined by '.', with no separator before the first one; an empty list
// appends nothing.
void juntar(std::string& saida, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) saida.push_back('.');
        saida += ids[i];
    }
}

// The version written out, with `separador` before the pre-release part.
std::string escrever_versao(const Versao& v, char separador) {
    // The three numbers are always written in decimal without padding; the pre-release and build
    // parts follow only when they are non-empty.
    std::string s = std::to_string(v.maior) + '.' + std::to_string(v.menor) + '.' + std::to_string(v.correcao);
    if (!v.pre.empty()) {
        s.push_back(separador);
        juntar(s, v.pre);
    }
    if (!v.build.empty()) {
        s.push_back('+');
        juntar(s, v.build);
    }
    return s;
}

// RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM); "t", "z" and a blank
// between date and time are accepted as well.
std::optional<std::string> erro_data(std::string_view s) {
    // Reports whether n digits start at pos. It checks the length first, so a short text fails
    // here instead of being read past its end.
    auto numeros = [&](std::size_t pos, std::size_t n) {
        return pos + n <= s.size() && std::all_of(s.begin() + pos, s.begin() + pos + n, digito);
    };
    // Converts n characters that numeros has already confirmed as digits.
    auto valor = [&](std::size_t pos, std::size_t n) {
        int v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v * 10 + (s[pos + i] - '0');
        return v;
    };
    // The 20-character minimum is the shortest valid form, "YYYY-MM-DDTHH:MM:SSZ". Because of it,
    // the fixed positions up to index 19 can be read directly.
    if (!numeros(0, 4) || s.size() < 20 || s[4] != '-' || !numeros(5, 2) || s[7] != '-' || !numeros(8, 2))
        return "invalid format";
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return "invalid format";
    if (!numeros(11, 2) || s[13] != ':' || !numeros(14, 2) || s[16] != ':' || !numeros(17, 2))
        return "invalid format";
    const int ano = valor(0, 4), mes = valor(5, 2), dia = valor(8, 2);
    if (mes < 1 || mes > 12) return "invalid month";
    // February is given 29 days in this table; the leap-year test on the next lines rejects the
    // 29th in common years.
    static constexpr int dias[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
    // For example, 1900-02-29 fails because 1900 is divisible by 100 but not by 400, while
    // 2000-02-29 passes.
    if (dia < 1 || dia > dias[mes - 1] || (mes == 2 && dia == 29 && !bissexto)) return "invalid day";
    // A seconds value of 60 is allowed, so a leap second passes.
    if (valor(11, 2) > 23 || valor(14, 2) > 59 || valor(17, 2) > 60) return "invalid time";
    // Index 19 is just after the seconds; an optional fraction and then a zone must follow.
    std::size_t p = 19;
    if (p < s.size() && s[p] == '.') {
        const std::size_t inicio = ++p;
        while (p < s.size() && digito(s[p])) ++p;
        // A dot with no digits after it, as in "…:00.Z", is rejected.
        if (p == inicio) return "invalid format";
    }
    // 'Z' must end the text; for example "…Zx" is reported as trailing input.
    if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) return p + 1 == s.size() ? std::nullopt : std::optional<std::string>("trailing input");
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        // An offset needs exactly "+HH:MM": two digits, a colon, and two more digits, each checked
        // before it is read.
        if (!numeros(p + 1, 2) || p + 3 >= s.size() || s[p + 3] != ':' || !numeros(p + 4, 2))
            return "invalid offset";
        if (valor(p + 1, 2) > 23 || valor(p + 4, 2) > 59) return "invalid offset";
        return p + 6 == s.size() ? std::nullopt : std::optional<std::string>("trailing input");
    }
    // Reached when the text ends right after the seconds or fraction, or when any other character
    // stands where the zone should be.
    return "invalid offset";
}

// Finds the first member name given twice in one object (anywhere in the text). The text was
// already parsed once with the depth limit, so this pass only walks it.
class Repetidos : public nlohmann::json_sax<nlohmann::json> {
public:
    // Holds the first repeated key in document order; later repeats never replace it.
    std::optional<std::string> repetido;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    // Values are ignored; only keys matter for finding duplicates.
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Each object gets its own set of seen keys, so the same name in sibling or nested objects is
    // not a repeat.
    bool start_object(std::size_t) override {
        pilha_.emplace_back();
        return true;
    }
    bool end_object() override {
        pilha_.pop_back();
        return true;
    }
    // Arrays also push a set so that pilha_.size() still reflects nesting depth; no key is ever
    // inserted into an array's set.
    bool start_array(std::size_t) override {
        pilha_.emplace_back();
        return true;
    }
    bool end_array() override {
        pilha_.pop_back();
        return true;
    }
    bool key(string_t& nome) override {
        // At the top, "name" is another spelling of "version".
        std::string chave = pilha_.size() == 1 && nome == "name" ? std::string("version") : nome;
        // The scan goes on after a repeat because returning false would stop the SAX parse early.
        if (!pilha_.back().insert(chave).second && !repetido) repetido = chave;
        return true;
    }
    // Returning false ends the walk on malformed input; ler_manifesto has already rejected such
    // input before this pass runs.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::vector<std::set<std::string>> pilha_;
};

std::string descrever(const Json& v) { return descrever_valor(v); }

// A text member; absent or null gives none.
std::expected<std::optional<std::string>, std::string> texto_opcional(const Json& objeto, const char* nome) {
    const auto it = objeto.find(nome);
    // A member explicitly set to null is treated the same as a missing one.
    if (it == objeto.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return std::unexpected("invalid type: " + descrever(*it) + ", expected a string");
    return std::optional<std::string>(it->get<std::string>());
}

std::expected<EntradaPlataforma, std::string> ler_entrada(const Json& v) {
    // Each value in the platforms map must be an object with string members url and signature; any
    // other member is ignored.
    if (!v.is_object()) return std::unexpected("invalid type: " + descrever(v) + ", expected struct RemoteReleaseData");
    auto url = texto_opcional(v, "url");
    if (!url) return std::unexpected(url.error());
    if (!*url) return std::unexpected(std::string("missing field `url`"));
    auto assinatura = texto_opcional(v, "signature");
    if (!assinatura) return std::unexpected(assinatura.error());
    if (!*assinatura) return std::unexpected(std::string("missing field `signature`"));
    return EntradaPlataforma{std::move(**url), std::move(**assinatura)};
}

}  // namespace

// Canonical semver text: the pre-release part follows '-', and the build part follows '+'.
std::string Versao::texto() const { return escrever_versao(*this, '-'); }

// For example, 1.0.0 with pre {"rc-1"} and build {"b"} is written "1.0.0~rc-1+b" and then becomes
// "1.0.0~rc.1+b". The '~' makes the pre-release sort before the final release in Debian's order.
std::string Versao::texto_debian() const {
    std::string s = escrever_versao(*this, '~');
    // Debian versions have no "-" in the upstream part without a revision; identifiers may hold
    // one, which becomes "." there.
    std::replace(s.begin(), s.end(), '-', '.');
    return s;
}

std::strong_ordering Versao::operator<=>(const Versao& o) const {
    if (maior != o.maior) return maior <=> o.maior;
    if (menor != o.menor) return menor <=> o.menor;
    if (correcao != o.correcao) return correcao <=> o.correcao;
    // No pre-release ranks above the same version with one.
    if (pre.empty() != o.pre.empty()) return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Ties in the three numbers are broken by comparar_ids over the pre-release identifiers.
    if (const auto c = comparar_ids(pre, o.pre); c != 0) return c;
    // No build part ranks below the same version with one.
    if (build.empty() != o.build.empty()) return build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    return comparar_ids(build, o.build);
}

// Any run of leading 'v' is dropped, so "vv1.2.3" reads as 1.2.3.
std::expected<Versao, std::string> ler_versao(std::string_view texto) {
    while (texto.starts_with('v')) texto.remove_prefix(1);
    if (texto.empty()) return std::unexpected(std::string("empty string, expected a semver version"));
    Versao v;
    std::string_view resto = texto;
    // The build part is split off first at the first '+'. A '-' inside it, as in "1.0.0+build-1",
    // is then never taken for the pre-release separator.
    const auto mais = resto.find('+');
    if (mais != std::string_view::npos) {
        auto build = ler_identificadores(resto.substr(mais + 1), false);
        if (!build) return std::unexpected(build.error());
        v.build = std::move(*build);
        resto = resto.substr(0, mais);
    }
    // Splits at the first '-' of what remains, so "1.0.0-rc-1" gives the single pre-release
    // identifier "rc-1".
    const auto menos = resto.find('-');
    if (menos != std::string_view::npos) {
        auto pre = ler_identificadores(resto.substr(menos + 1), true);
        if (!pre) return std::unexpected(pre.error());
        v.pre = std::move(*pre);
        resto = resto.substr(0, menos);
    }
    const auto p1 = resto.find('.');
    // Checking for both dots comes before reading any number, so "1.2" reports the missing patch
    // number even when its digits are valid.
    if (p1 == std::string_view::npos) return std::unexpected(std::string("unexpected end of input while parsing minor version number"));
    const auto p2 = resto.find('.', p1 + 1);
    if (p2 == std::string_view::npos) return std::unexpected(std::string("unexpected end of input while parsing patch version number"));
    auto maior = ler_numero(resto.substr(0, p1), "major");
    if (!maior) return std::unexpected(maior.error());
    auto menor = ler_numero(resto.substr(p1 + 1, p2 - p1 - 1), "minor");
    if (!menor) return std::unexpected(menor.error());
    auto correcao = ler_numero(resto.substr(p2 + 1), "patch");
    if (!correcao) return std::unexpected(correcao.error());
    v.maior = *maior;
    v.menor = *menor;
    v.correcao = *correcao;
    return v;
}

// The first field of ErroManifesto is true only when the body is not valid JSON; every other
// failure sets it false.
std::expected<Manifesto, ErroManifesto> ler_manifesto(std::string_view corpo) {
    auto valor = analisar_json(corpo);
    if (!valor) return std::unexpected(ErroManifesto{true, "error decoding response body: " + valor.error()});
    Repetidos repetidos;
    (void)nlohmann::json::sax_parse(corpo.begin(), corpo.end(), &repetidos);
    if (repetidos.repetido) return std::unexpected(ErroManifesto{false, erro_campo_duplicado(*repetidos.repetido).texto});

    auto erro = [](std::string texto) { return std::unexpected(ErroManifesto{false, std::move(texto)}); };
    const Json& v = *valor;
    if (!v.is_object()) return erro("invalid type: " + descrever(v) + ", expected struct RemoteRelease");

    Manifesto m;
    auto versao = texto_opcional(v, "version");
    if (!versao) return erro(versao.error());
    // A "version" that is absent or null falls back to "name". A "version" of another type fails
    // at once, without trying "name".
    if (!*versao) {
        versao = texto_opcional(v, "name");
        if (!versao) return erro(versao.error());
    }
    if (!*versao) return erro("missing field `version`");
    auto lida = ler_versao(**versao);
    if (!lida) return erro(lida.error());
    m.versao = std::move(*lida);

    auto notas = texto_opcional(v, "notes");
    if (!notas) return erro(notas.error());
    m.notas = std::move(*notas);

    auto data = texto_opcional(v, "pub_date");
    if (!data) return erro(data.error());
    if (*data) {
        if (auto motivo = erro_data(**data)) return erro("invalid value for `pub_date`: " + *motivo);
        // The date is kept as the original text once it has passed erro_data; an absent or null
        // pub_date leaves m.data unset.
        m.data = std::move(*data);
    }

    const auto plataformas = v.find("platforms");
    // A null "platforms" falls through to the top-level url and signature, the same as a missing
    // one.
    if (plataformas != v.end() && !plataformas->is_null()) {
        if (!plataformas->is_object()) return erro("invalid type: " + descrever(*plataformas) + ", expected a map");
        std::map<std::string, EntradaPlataforma> lidas;
        for (const auto& [chave, entrada] : plataformas->items()) {
            auto e = ler_entrada(entrada);
            if (!e) return erro(e.error());
            // Keys are unique here because repeated keys were already rejected above, so emplace
            // never drops an entry.
            lidas.emplace(chave, std::move(*e));
        }
        m.plataformas = std::move(lidas);
    } else {
        auto url = texto_opcional(v, "url");
        if (!url) return erro(url.error());
        if (!*url) return erro("the `url` field was not set on the updater response");
        auto assinatura = texto_opcional(v, "signature");
        if (!assinatura) return erro(assinatura.error());
        if (!*assinatura) return erro("the `signature` field was not set on the updater response");
        m.geral = EntradaPlataforma{std::move(**url), std::move(**assinatura)};
    }
    return m;
}

// When a platforms map exists, it alone decides the result and geral is not consulted. Keys are
// tried in the given order and the first match wins.
std::expected<EntradaPlataforma, std::string> escolher_plataforma(const Manifesto& manifesto,
                                                                  std::span<const std::string> chaves) {
    if (!manifesto.plataformas) {
        if (manifesto.geral) return *manifesto.geral;
        return std::unexpected(std::string("the `url` field was not set on the updater response"));
    }
    for (const std::string& chave : chaves)
        if (const auto it = manifesto.plataformas->find(chave); it != manifesto.plataformas->end()) return it->second;
    // For example, keys {"linux-x86_64-deb", "linux-x86_64"} produce "None of the fallback
    // platforms `["linux-x86_64-deb", "linux-x86_64"]` were found…"; an empty span produces "[]".
    std::string texto = "None of the fallback platforms `[";
    for (std::size_t i = 0; i < chaves.size(); ++i) {
        if (i) texto += ", ";
        texto += '"' + chaves[i] + '"';
    }
    texto += "]` were found in the response `platforms` object";
    return std::unexpected(std::move(texto));
}

// Keys run from most specific to least: "deb" gives {"linux-x86_64-deb", "linux-x86_64"}, while an
// absent or empty installer type gives only {"linux-x86_64"}.
std::vector<std::string> chaves_plataforma(std::optional<std::string_view> tipo_instalador) {
    std::vector<std::string> chaves;
    if (tipo_instalador && !tipo_instalador->empty()) chaves.push_back("linux-x86_64-" + std::string(*tipo_instalador));
    chaves.emplace_back("linux-x86_64");
    return chaves;
}

}  // namespace korvane::atualizacao
