// JSON reading errors and their texts, the value reader (nlohmann's SAX parser into a builder of
// ours, depth-limited, linear in an object's members, no NUL byte) and the compact writer.
#include "korvane/registros/json.hpp"

#include <charconv>
#include <cstdio>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "korvane/texto/texto.hpp"

namespace korvane {

std::string descrever_float(double valor) {
    char buf[64];
    auto [fim, ec] = std::to_chars(buf, buf + sizeof buf, valor);
    if (ec != std::errc{}) return "NaN";
    std::string texto(buf, fim);
    if (texto == "inf" || texto == "-inf" || texto == "nan" || texto == "-nan") return texto;
    // Shortest form that reads back as the same value: "1e300", not "1e+300"; a whole number
    // keeps a decimal point ("3.0").
    if (auto mais = texto.find("e+"); mais != std::string::npos) texto.erase(mais + 1, 1);
    if (texto.find_first_of(".e") == std::string::npos) texto += ".0";
    return texto;
}

std::string descrever_valor(const Json& valor) {
    switch (valor.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return valor.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(valor.get<std::uint64_t>()) + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(valor.get<std::int64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + descrever_float(valor.get<double>()) + "`";
        case Json::value_t::string: {
            // A long text is described by its beginning, so the description stays small whatever
            // the value held.
            const std::string& inteiro = valor.get_ref<const std::string&>();
            std::string inicio = cortar(inteiro, LIMITE_TEXTO_DE_FORA);
            if (inicio.size() < inteiro.size()) inicio += "…";
            std::string texto = "string ";
            escrever_texto_json(texto, inicio);
            return texto;
        }
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        case Json::value_t::discarded: break;
    }
    return "null";
}

std::string_view descrever_tipo(const Json& valor) {
    switch (valor.type()) {
        case Json::value_t::boolean: return "boolean";
        case Json::value_t::number_unsigned:
        case Json::value_t::number_integer: return "integer";
        case Json::value_t::number_float: return "floating point";
        case Json::value_t::string: return "string";
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        case Json::value_t::null:
        case Json::value_t::discarded: break;
    }
    return "null";
}

namespace {

// "{prefixo}: {value found}, expected {esperado}", and the same with the value's kind alone.
ErroLeitura erro_com_valor(std::string_view prefixo, const Json& encontrado, std::string_view esperado) {
    const std::string fim = ", expected " + std::string(esperado);
    ErroLeitura erro{std::string(prefixo) + descrever_valor(encontrado) + fim};
    std::string sem_valor = std::string(prefixo).append(descrever_tipo(encontrado)) + fim;
    if (sem_valor != erro.texto) erro.sem_valor = std::move(sem_valor);
    return erro;
}

}  // namespace

ErroLeitura erro_tipo_invalido(const Json& encontrado, std::string_view esperado) {
    return erro_com_valor("invalid type: ", encontrado, esperado);
}

ErroLeitura erro_valor_invalido(const Json& encontrado, std::string_view esperado) {
    return erro_com_valor("invalid value: ", encontrado, esperado);
}

ErroLeitura erro_tamanho_invalido(std::uint64_t quantidade, std::string_view esperado) {
    return {"invalid length " + std::to_string(quantidade) + ", expected " + std::string(esperado)};
}

ErroLeitura erro_campo_faltando(std::string_view nome) {
    return {"missing field `" + std::string(nome) + "`"};
}

ErroLeitura erro_campo_duplicado(std::string_view nome) {
    return {"duplicate field `" + std::string(nome) + "`"};
}

ErroLeitura erro_variante_desconhecida(std::string_view nome, std::span<const std::string_view> variantes) {
    std::string esperado = ", expected one of ";
    for (std::size_t i = 0; i < variantes.size(); ++i) {
        if (i) esperado += ", ";
        esperado += '`';
        esperado += variantes[i];
        esperado += '`';
    }
    return {"unknown variant `" + std::string(nome) + "`" + esperado, "unknown variant" + esperado};
}

namespace {

// The members of an object being read, in arrival order. They stay in place as the list
// grows, and the object gets them, moved once into a list of the right size, when it is closed.
using MembrosLidos = std::deque<std::pair<std::string, Json>>;

// Where the members of one object being read sit, by name, so that a repeated name is found
// without going through every member read before it. Small objects are searched directly;
// from LIMITE_DIRETO members on, an open-addressing table of member positions is kept.
class IndiceMembros {
public:
    static constexpr std::size_t LIMITE_DIRETO = 16;

    void reiniciar() { casas_.clear(); }

    // Position of the member named `nome` in `membros`, or `membros.size()` when there is none.
    std::size_t procurar(const MembrosLidos& membros, std::string_view nome) {
        if (membros.size() < LIMITE_DIRETO) {
            for (std::size_t i = 0; i < membros.size(); ++i)
                if (membros[i].first == nome) return i;
            return membros.size();
        }
        if (casas_.empty()) construir(membros);
        const auto h = static_cast<std::uint32_t>(std::hash<std::string_view>{}(nome));
        const std::size_t mascara = casas_.size() - 1;
        for (std::size_t c = h & mascara;; c = (c + 1) & mascara) {
            const Casa& casa = casas_[c];
            if (casa.posicao == 0) return membros.size();
            if (casa.resumo == h && membros[casa.posicao - 1].first == nome) return casa.posicao - 1;
        }
    }

    // The last member of `membros` was just added.
    void acrescentado(const MembrosLidos& membros) {
        if (casas_.empty()) return;
        if (membros.size() * 10 > casas_.size() * 7) crescer();
        guardar(static_cast<std::uint32_t>(membros.size()),
                static_cast<std::uint32_t>(std::hash<std::string_view>{}(membros.back().first)));
    }

private:
    struct Casa {
        std::uint32_t posicao;  // member position + 1; 0 for an empty slot
        std::uint32_t resumo;   // low bits of the name's hash, which also choose the slot
    };

    void construir(const MembrosLidos& membros) {
        casas_.assign(64, Casa{0, 0});
        for (std::size_t i = 0; i < membros.size(); ++i)
            guardar(static_cast<std::uint32_t>(i + 1),
                    static_cast<std::uint32_t>(std::hash<std::string_view>{}(membros[i].first)));
    }

    // Twice the slots; the kept hash bits place every member again without hashing its name.
    void crescer() {
        std::vector<Casa> antigas(casas_.size() * 2, Casa{0, 0});
        antigas.swap(casas_);
        for (const Casa& casa : antigas)
            if (casa.posicao != 0) guardar(casa.posicao, casa.resumo);
    }

    void guardar(std::uint32_t posicao, std::uint32_t resumo) {
        const std::size_t mascara = casas_.size() - 1;
        std::size_t c = resumo & mascara;
        while (casas_[c].posicao != 0) c = (c + 1) & mascara;
        casas_[c] = Casa{posicao, resumo};
    }

    std::vector<Casa> casas_;
};

// Builds the value from the parser's events. Members go to the end of their object, or over
// the value of the member of the same name when there is one; nesting deeper than the limit
// stops the reading.
class Construtor {
public:
    explicit Construtor(Json& raiz) : raiz_(raiz) {}

    bool null() { return colocar(nullptr); }
    bool boolean(bool b) { return colocar(b); }
    // Called only for a number written with a minus sign: "-0" keeps its sign as the floating
    // point -0.0, so that it never reads as the unsigned 0.
    bool number_integer(Json::number_integer_t n) { return n == 0 ? colocar(-0.0) : colocar(n); }
    bool number_unsigned(Json::number_unsigned_t n) { return colocar(n); }
    bool number_float(Json::number_float_t n, const std::string&) { return colocar(n); }
    bool string(std::string& s) { return colocar(std::move(s)); }
    bool binary(Json::binary_t&) { return falhar("invalid JSON"); }

    bool start_object(std::size_t) { return abrir(Json::value_t::object); }
    bool start_array(std::size_t) { return abrir(Json::value_t::array); }

    bool end_object() {
        Aberto& aberto = abertos_[profundidade_ - 1];
        Membros& membros = *aberto.valor->get_ptr<Json::object_t*>();
        membros.reserve(aberto.membros.size());
        for (auto& [nome, valor] : aberto.membros) membros.emplace_back(std::move(nome), std::move(valor));
        aberto.membros.clear();
        --profundidade_;
        return true;
    }
    bool end_array() {
        --profundidade_;
        return true;
    }

    bool key(std::string& nome) {
        Aberto& aberto = abertos_[profundidade_ - 1];
        const std::size_t posicao = aberto.indice.procurar(aberto.membros, nome);
        if (posicao < aberto.membros.size()) {
            destino_ = &aberto.membros[posicao].second;
            return true;
        }
        aberto.membros.emplace_back(std::move(nome), nullptr);
        aberto.indice.acrescentado(aberto.membros);
        destino_ = &aberto.membros.back().second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return falhar("invalid JSON");
    }

    std::string erro;

private:
    // The members of an object as the list they are.
    using Membros = Json::object_t::Container;

    // An array or object being read. A pointer to a value stays valid while it is open: only
    // the innermost open value receives members or elements.
    struct Aberto {
        Json* valor = nullptr;
        MembrosLidos membros;  // objects only
        IndiceMembros indice;  // objects only
    };

    // Places a value where the parser is: the whole value, the next element of the open
    // array or the value of the member whose name came last.
    template <class V>
    Json* onde(V&& valor) {
        if (profundidade_ == 0) {
            raiz_ = Json(std::forward<V>(valor));
            return &raiz_;
        }
        Json& aberto = *abertos_[profundidade_ - 1].valor;
        if (aberto.is_array()) {
            auto& elementos = *aberto.get_ptr<Json::array_t*>();
            elementos.emplace_back(std::forward<V>(valor));
            return &elementos.back();
        }
        *destino_ = Json(std::forward<V>(valor));
        return destino_;
    }

    template <class V>
    bool colocar(V&& valor) {
        onde(std::forward<V>(valor));
        return true;
    }

    bool abrir(Json::value_t tipo) {
        if (profundidade_ >= static_cast<std::size_t>(PROFUNDIDADE_MAXIMA_JSON))
            return falhar("recursion limit exceeded");
        Json* valor = onde(tipo);
        // Levels are kept for reuse by later values at the same depth.
        if (abertos_.size() == profundidade_) abertos_.emplace_back();
        Aberto& aberto = abertos_[profundidade_++];
        aberto.valor = valor;
        if (tipo == Json::value_t::object) {
            aberto.membros.clear();
            aberto.indice.reiniciar();
        }
        return true;
    }

    bool falhar(const char* texto) {
        if (erro.empty()) erro = texto;
        return false;
    }

    Json& raiz_;
    // From the outside in; the first profundidade_ are open. A deque, so that adding a level
    // moves none of the others and the pointers into their members stay valid.
    std::deque<Aberto> abertos_;
    std::size_t profundidade_ = 0;
    Json* destino_ = nullptr;
};

}  // namespace

std::expected<Json, std::string> analisar_json(std::string_view texto) {
    // The parser takes a NUL byte for the end of the input and would ignore what follows it;
    // no JSON text holds one, not even inside a string.
    if (texto.find('\0') != std::string_view::npos) return std::unexpected(std::string("invalid JSON"));
    Json valor;
    Construtor construtor(valor);
    const bool ok = Json::sax_parse(texto.begin(), texto.end(), &construtor, nlohmann::detail::input_format_t::json,
                                    true, false);
    if (!ok || !construtor.erro.empty())
        return std::unexpected(construtor.erro.empty() ? std::string("invalid JSON") : std::move(construtor.erro));
    return valor;
}

std::size_t sequencia_utf8(const unsigned char* p, const unsigned char* fim) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint32_t minimo;
    if ((c & 0xE0) == 0xC0) { n = 2; minimo = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 3; minimo = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 4; minimo = 0x10000; }
    else return 0;
    if (static_cast<std::size_t>(fim - p) < n) return 0;
    std::uint32_t cp = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void escrever_texto_json(std::string& saida, std::string_view texto) {
    static constexpr char hex[] = "0123456789abcdef";
    saida.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
    const auto* fim = p + texto.size();
    const auto* trecho = p;  // start of the run copied as it is
    auto despejar = [&](const unsigned char* ate) {
        saida.append(reinterpret_cast<const char*>(trecho), static_cast<std::size_t>(ate - trecho));
    };
    while (p < fim) {
        const unsigned char c = *p;
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') { ++p; continue; }
        if (c >= 0x80) {
            const std::size_t n = sequencia_utf8(p, fim);
            if (n) { p += n; continue; }
            despejar(p);
            saida.append("\xEF\xBF\xBD");
            trecho = ++p;
            continue;
        }
        despejar(p);
        switch (c) {
            case '"': saida.append("\\\""); break;
            case '\\': saida.append("\\\\"); break;
            case '\b': saida.append("\\b"); break;
            case '\t': saida.append("\\t"); break;
            case '\n': saida.append("\\n"); break;
            case '\f': saida.append("\\f"); break;
            case '\r': saida.append("\\r"); break;
            default:
                saida.append("\\u00");
                saida.push_back(hex[c >> 4]);
                saida.push_back(hex[c & 0xF]);
        }
        trecho = ++p;
    }
    despejar(p);
    saida.push_back('"');
}

void escrever_json_ascii(std::string& saida, std::string_view json) {
    static constexpr char hex[] = "0123456789abcdef";
    auto escapar = [&](std::uint32_t unidade) {
        const char u[] = {'\\', 'u', hex[unidade >> 12], hex[(unidade >> 8) & 0xF], hex[(unidade >> 4) & 0xF],
                          hex[unidade & 0xF]};
        saida.append(u, sizeof u);
    };
    const auto* p = reinterpret_cast<const unsigned char*>(json.data());
    const auto* fim = p + json.size();
    while (p < fim) {
        const auto* trecho = p;
        while (p < fim && *p < 0x80) ++p;
        saida.append(reinterpret_cast<const char*>(trecho), static_cast<std::size_t>(p - trecho));
        if (p == fim) break;
        const std::size_t n = sequencia_utf8(p, fim);
        if (!n) {
            escapar(0xFFFD);
            ++p;
            continue;
        }
        std::uint32_t cp = p[0] & (0x7F >> n);
        for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (p[i] & 0x3F);
        p += n;
        if (cp < 0x10000) {
            escapar(cp);
        } else {
            cp -= 0x10000;
            escapar(0xD800 + (cp >> 10));
            escapar(0xDC00 + (cp & 0x3FF));
        }
    }
}

void escrever_texto_opcional(std::string& saida, const std::optional<std::string>& texto) {
    if (texto) escrever_texto_json(saida, *texto);
    else saida.append("null");
}

void escrever_u64(std::string& saida, std::uint64_t valor) {
    char buf[24];
    auto [fim, ec] = std::to_chars(buf, buf + sizeof buf, valor);
    (void)ec;
    saida.append(buf, fim);
}

void escrever_bool(std::string& saida, bool valor) { saida.append(valor ? "true" : "false"); }

std::string escrever_valor_json(const Json& valor) {
    return valor.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace korvane
