#include "korvane/registros/json.hpp"

#include <charconv>
#include <cstdio>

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
            std::string texto = "string ";
            escrever_texto_json(texto, valor.get_ref<const std::string&>());
            return texto;
        }
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        case Json::value_t::discarded: break;
    }
    return "null";
}

ErroLeitura erro_tipo_invalido(const Json& encontrado, std::string_view esperado) {
    return {"invalid type: " + descrever_valor(encontrado) + ", expected " + std::string(esperado)};
}

ErroLeitura erro_valor_invalido(const Json& encontrado, std::string_view esperado) {
    return {"invalid value: " + descrever_valor(encontrado) + ", expected " + std::string(esperado)};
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

namespace {

// The DOM builder of the JSON library, refusing values nested deeper than the limit.
class ConstrutorLimitado : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    explicit ConstrutorLimitado(Json& destino) : Base(destino, false) {}

    bool start_object(std::size_t n) {
        if (++profundidade_ > PROFUNDIDADE_MAXIMA_JSON) return excedeu();
        return Base::start_object(n);
    }
    bool end_object() {
        --profundidade_;
        return Base::end_object();
    }
    bool start_array(std::size_t n) {
        if (++profundidade_ > PROFUNDIDADE_MAXIMA_JSON) return excedeu();
        return Base::start_array(n);
    }
    bool end_array() {
        --profundidade_;
        return Base::end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        if (erro.empty()) erro = e.what();
        return false;
    }

    std::string erro;

private:
    bool excedeu() {
        erro = "recursion limit exceeded";
        return false;
    }
    int profundidade_ = 0;
};

}  // namespace

std::expected<Json, std::string> analisar_json(std::string_view texto) {
    Json valor;
    ConstrutorLimitado construtor(valor);
    const bool ok = Json::sax_parse(texto.begin(), texto.end(), &construtor, nlohmann::detail::input_format_t::json,
                                    true, false);
    if (!ok || !construtor.erro.empty()) {
        return std::unexpected(construtor.erro.empty() ? std::string("invalid JSON") : std::move(construtor.erro));
    }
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
