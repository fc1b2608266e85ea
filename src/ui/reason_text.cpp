/*
 * Turns a Reason into one Chinese sentence. reasonText chooses by the code, and the code also
 * decides what the other fields mean: number is a system error for an unreadable file but a byte
 * count for a TXT that is too long. Syntax errors, file errors and removal limits have functions
 * of their own. Texts from a file or a list pass through shown(), and the service's own messages
 * are appended by quoted(). Nothing is stored between calls.
 */
#include "ui/reason_text.h"

#include "api/message_texts.h"
#include "api/record_choices.h"
#include "ui/qt_text.h"
#include "ui/shown_text.h"

#include <QStringList>

#include <cerrno>

using vexora::zone::Reason;
using vexora::zone::ReasonCode;
using vexora::zone::SyntaxKind;

namespace {

// A text of the file or the list, escaped where it could reorder what is shown around it.
QString shown(const std::string &text) {
    return shownText(qtText(text));
}

// A message of the service, as a reason quotes it.
QString quoted(std::string_view message) {
    return QStringLiteral("（“%1”）").arg(qtText(std::string(message)));
}

// A list of the service's choices, with the Chinese enumeration comma.
QString choices(const std::string &listed) {
    // "A, NS, MX" becomes "A、NS、MX".
    return qtText(listed).replace(QStringLiteral(", "), QStringLiteral("、"));
}

QString syntaxText(SyntaxKind kind) {
    switch (kind) {
    case SyntaxKind::type:
        return QStringLiteral("语法错误：记录类型无法识别");
    case SyntaxKind::class_:
        return QStringLiteral("语法错误：类别无法识别");
    case SyntaxKind::ttl:
        return QStringLiteral("语法错误：TTL 的写法不对");
    case SyntaxKind::name:
        return QStringLiteral("语法错误：名称的写法不对或过长");
    case SyntaxKind::label:
        return QStringLiteral("语法错误：名称中有超过 63 字节的一段");
    case SyntaxKind::address:
        return QStringLiteral("语法错误：地址的写法不对");
    case SyntaxKind::number:
        return QStringLiteral("语法错误：数字的写法不对或超出范围");
    case SyntaxKind::text:
        return QStringLiteral("语法错误：文本的引号或转义不对");
    case SyntaxKind::data:
        return QStringLiteral("语法错误：记录值的字段缺少、多余或不对");
    case SyntaxKind::other:
        break;
    }
    // The general wording serves SyntaxKind::other and a value without a case.
    return QStringLiteral("语法错误");
}

// error is an errno value; one without a wording of its own is shown as its number.
QString fileText(uint64_t error) {
    switch (error) {
    case ENOENT:
        return QStringLiteral("文件不存在");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有读取这个文件的权限");
    case EISDIR:
        return QStringLiteral("这是文件夹，不是文件");
    default:
        return QStringLiteral("无法读取文件（错误号 %1）").arg(error);
    }
}

} // namespace

QString reasonText(const Reason &r) {
    // Built ahead of the switch because both the duplicate and the cname_beside cases end with it.
    const QString conflict = quoted(vexora::texts::record_conflict);
    switch (r.code) {
    case ReasonCode::file_unreadable:
        return fileText(r.number);
    case ReasonCode::text_unreadable:
        return QStringLiteral("无法读取文本");
    case ReasonCode::syntax:
        return syntaxText(r.syntax);
    case ReasonCode::nul_byte:
        return QStringLiteral("这一行有 NUL 字节，区域文件的名称和文本中都不能有");
    case ReasonCode::generate_directive:
        return QStringLiteral("不读取 $GENERATE：请写出它生成的记录（named-compilezone 可以列出）");
    case ReasonCode::unknown_directive:
        return QStringLiteral("未知的指令 %1（区域文件只有 $ORIGIN、$TTL、$INCLUDE 和 $GENERATE）").arg(shown(r.text));
    case ReasonCode::include_directive:
        return QStringLiteral("不读取 $INCLUDE（它会读取另一个文件）");
    case ReasonCode::no_ttl:
        return QStringLiteral("没有 TTL，之前也没有 $TTL 或带 TTL 的记录（名称服务器会拒绝这个区域）");
    case ReasonCode::owner_too_long:
        return QStringLiteral("主机名加上域名超过 255 字节");
    case ReasonCode::owner_nul:
        return QStringLiteral("主机名中有 NUL 字节（\\000）");
    case ReasonCode::owner_refused:
        // The checks run from the most specific: a nonzero number means bytes that are not UTF-8,
        // otherwise text names the refused character, and with neither only the host itself is
        // quoted.
        if (r.number != 0)
            return QStringLiteral("主机名 %1 中有不是 UTF-8 的字节，服务不接受%2")
                .arg(shown(r.host), quoted(vexora::texts::host_wrong));
        if (!r.text.empty())
            return QStringLiteral("主机名 %1 中有字符 %2，服务不接受%3")
                .arg(shown(r.host), shown(r.text), quoted(vexora::texts::host_wrong));
        // The texts go into a single arg() call, which fills every marker in one pass. With
        // chained calls, a "%2" inside a host from the file would be taken for a marker.
        return QStringLiteral("主机名 %1 不是服务接受的主机名%2").arg(shown(r.host), quoted(vexora::texts::host_wrong));
    case ReasonCode::type_number_too_large:
        return QStringLiteral("%1：类型和类别的编号最大为 65535").arg(shown(r.text));
    case ReasonCode::txt_nul:
        return QStringLiteral("TXT 数据中有 NUL 字节（\\000）");
    case ReasonCode::outside_zone:
        return QStringLiteral("不在区域 %1 之内").arg(shown(r.text));
    case ReasonCode::other_class:
        return QStringLiteral("类别 %1：服务只保存 IN 类别的记录").arg(shown(r.text));
    case ReasonCode::soa_below_apex:
        return QStringLiteral("SOA：区域的 SOA 由服务自己保存");
    case ReasonCode::type_not_held:
        // The types come from the service's own list, so this sentence follows when that list
        // changes.
        return QStringLiteral("类型 %1：服务只保存 %2 记录").arg(shown(r.type), choices(vexora::listed_record_types()));
    case ReasonCode::url_not_txt:
        return QStringLiteral("URL 转发要写成 TXT 数据");
    case ReasonCode::line_unknown:
        return QStringLiteral("线路 %1：服务的线路有 %2")
            .arg(shown(r.record_line), choices(vexora::listed_record_lines()));
    case ReasonCode::apex_ns:
        return QStringLiteral("@ 的 NS 记录由服务自己设置");
    case ReasonCode::ttl_out_of_range:
        // The bounds are part of the sentence and not read from anywhere, so they must be kept
        // equal to those of the check that gives this reason. The upper one is 2^31 - 1, the
        // largest TTL DNS allows.
        return QStringLiteral("TTL %1：服务接受 2 到 2147483647%2")
            .arg(shown(r.text), quoted(vexora::texts::ttl_too_small));
    case ReasonCode::mx_null:
        // Zero has its own code, apart from the range error below, because it is a meaningful null
        // MX and calls for different advice.
        return QStringLiteral("MX 0（空 MX，RFC 7505：这个名称不收邮件）：服务接受的优先级为 1 到 20；"
                              "不收邮件时，请去掉这个名称的 MX 记录（并发布 TXT 记录“v=spf1 -all”），"
                              "否则请给出 1 到 20 的优先级");
    case ReasonCode::mx_out_of_range:
        return QStringLiteral("MX %1：服务接受的优先级为 1 到 20%2")
            .arg(shown(r.text), quoted(vexora::texts::mx_too_small));
    case ReasonCode::txt_too_long:
        // number is the actual length and total the limit: 600 and 512 read "有 600 字节：服务最多保存 512
        // 字节".
        return QStringLiteral("TXT 数据有 %1 字节：服务最多保存 %2 字节").arg(r.number).arg(r.total);
    case ReasonCode::txt_not_utf8:
        return QStringLiteral("TXT 数据不是 UTF-8 文本：服务只保存文本");
    case ReasonCode::txt_control:
        return QStringLiteral("TXT 数据中有控制字符 %1，服务不接受%2")
            .arg(shown(r.text), quoted(vexora::texts::value_wrong));
    case ReasonCode::duplicate:
        // Chaining is harmless here, as the line number goes in first and cannot contain a marker.
        return QStringLiteral("与第 %1 行的记录相同%2").arg(r.line).arg(conflict);
    case ReasonCode::cname_beside: {
        const QString other = shown(r.other_type) + QLatin1Char(' ') + shown(r.value);
        const QString where = r.line > 0 ? QStringLiteral("第 %1 行的 %2").arg(r.line).arg(other)
                                         : QStringLiteral("保留的已有记录 %1").arg(other);
        return QStringLiteral("%1 与%2同名同线路：CNAME 必须单独存在%3").arg(shown(r.type), where, conflict);
    }
    case ReasonCode::mixed_ttls: {
        // Each TTL is escaped on its own and then joined, as in "300、600".
        QStringList ttls;
        for (const std::string &ttl : r.ttls)
            ttls << shown(ttl);
        return QStringLiteral("%1 %2 %3 的 TTL 不同（%4）：名称服务器对同一名称和类型只给出一个 TTL（RFC 2181 5.2）")
            .arg(shown(r.host), shown(r.type), shown(r.record_line), ttls.join(QStringLiteral("、")));
    }
    case ReasonCode::txt_joined:
        return QStringLiteral("这条 TXT 记录的 %1 个字符串合并为一个文本（服务保存一个）").arg(r.number);
    case ReasonCode::removes_every_record:
    case ReasonCode::removes_too_much:
        return removalLimitText(r);
    }
    // Reached only by a code without a case above; the caller then gets an empty text.
    return {};
}

QString removalLimitText(const Reason &r) {
    // Whole percent, rounded down: 2 of 3 records give 66. A total of 0 is answered without
    // dividing.
    const QString share = r.total > 0 ? QString::number(r.number * 100 / r.total) : QStringLiteral("0");
    // Every record but those the service keeps itself (the NS records of @): all that can go.
    if (r.code == ReasonCode::removes_every_record)
        return r.total > r.number
                   ? QStringLiteral("将删除这个区域的全部 %1 条记录（100%，@ 的 NS 记录由服务保留）").arg(r.number)
                   : QStringLiteral("将删除这个区域的全部 %1 条记录（100%）").arg(r.number);
    // The total comes first and the number removed second: total 200, number 150 and percent 50
    // read "200 条记录中的 150 条（75%），超过 50%". In the branch above, a total of 12 with 10 removed means
    // that 2 NS records of @ remain, which adds the remark about them.
    return QStringLiteral("将删除这个区域 %1 条记录中的 %2 条（%3%），超过 %4%")
        .arg(r.total)
        .arg(r.number)
        .arg(share)
        .arg(r.percent);
}
