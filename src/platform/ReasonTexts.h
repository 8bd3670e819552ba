// The catalogue of reasons: every text that a library gives as the reason for a failure, in Chinese
// (the source, marked for Qt's translation tools under the context "ovrano::Reason") with its English.
// The desktop program's English translation holds the same English; a test keeps the two equal.
#pragma once

#include "platform/Reason.h"

// Only marks a text for lupdate; where Qt is included its own macro does the same.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, text) text
#endif

namespace ovrano::reasons {

// Which part of a command failed, and the joint between it and why.
inline constexpr ReasonText kPicture1{QT_TRANSLATE_NOOP("ovrano::Reason", "图1"), "picture 1"};
// A reason holds and compares the address of its entry, not the words. An inline constexpr
// variable has one address in the whole program, so Because(kPicture2) made in two source files
// compares equal; a static constant, with a copy in each source file, would break that.
inline constexpr ReasonText kPicture2{QT_TRANSLATE_NOOP("ovrano::Reason", "图2"), "picture 2"};
// Qt looks a translation up by context and Chinese source. A change to the Chinese, even of a
// comma, must therefore be made in the translation too, and two entries with the same Chinese
// would share one English there.
inline constexpr ReasonText kThePicture{QT_TRANSLATE_NOOP("ovrano::Reason", "所选图片"), "the picture"};
// A new entry must also be added to kAll by hand. One left out still compiles and can be worded,
// but a check that goes through kAll does not see it.
inline constexpr ReasonText kComparison{QT_TRANSLATE_NOOP("ovrano::Reason", "比对"), "comparison"};
// Both places can hold catalogue texts: kPicture1 and kNoPath give "picture 1: no path" in English
// and "图1：没有路径" in Chinese. The colon belongs to the entry because the Chinese one is full-width.
inline constexpr ReasonText kPartAndWhy{QT_TRANSLATE_NOOP("ovrano::Reason", "%1：%2"), "%1: %2"};

// Opening and reading a picture file.
inline constexpr ReasonText kNoPath{QT_TRANSLATE_NOOP("ovrano::Reason", "没有路径"), "no path"};
// The Chinese comes first and the English second, in the order of ReasonText's fields. Both are
// const char*, so swapping them compiles and shows each user the other language.
inline constexpr ReasonText kPathCharset{
    QT_TRANSLATE_NOOP("ovrano::Reason", "路径中有系统字符集（%1）容纳不了的字符"),
    "the path has characters that the system's character set (%1) cannot hold"};
// The argument is required: without one the words are "file not found (%1)", place and all.
// kKindFileNotFound is the form that has nothing to add.
inline constexpr ReasonText kFileNotFound{QT_TRANSLATE_NOOP("ovrano::Reason", "找不到文件（%1）"),
                                          "file not found (%1)"};
// The unit stands in the text, so the argument is a bare number of GiB: a limit of 2147483648
// bytes goes in as "2".
inline constexpr ReasonText kFileTooLarge{QT_TRANSLATE_NOOP("ovrano::Reason", "文件超过 %1 GiB 的上限"),
                                          "file above the limit of %1 GiB"};
inline constexpr ReasonText kFolder{QT_TRANSLATE_NOOP("ovrano::Reason", "这是文件夹，不是文件"),
                                    "a folder, not a file"};
inline constexpr ReasonText kNotReadable{QT_TRANSLATE_NOOP("ovrano::Reason", "文件不可读（%1）"),
                                         "file not readable (%1)"};
inline constexpr ReasonText kNotRegular{QT_TRANSLATE_NOOP("ovrano::Reason", "不是普通文件"),
                                        "not a regular file"};
inline constexpr ReasonText kStopped{QT_TRANSLATE_NOOP("ovrano::Reason", "已停止"), "stopped"};
// One text for two causes, so the reason does not tell which of them happened.
inline constexpr ReasonText kReadCutShort{
    QT_TRANSLATE_NOOP("ovrano::Reason", "文件未能读到结尾（读取时文件变小了，或读取失败）"),
    "the file could not be read to its end (it shrank while it was read, or a read failed)"};
// Has no place, so an argument given to it is dropped from the words. It would still count in
// operator==, and two reasons that read the same would then differ.
inline constexpr ReasonText kReadFailed{QT_TRANSLATE_NOOP("ovrano::Reason", "文件无法读取"),
                                        "the file could not be read"};
// A file that is none of the pictures read; %1 says what it is (one of the kFound texts below).
inline constexpr ReasonText kNotAPicture{QT_TRANSLATE_NOOP("ovrano::Reason", "不是本程序能读取的图片：%1"),
                                         "not a picture this program reads: %1"};
// The picture's two sides come first, then the limit, all in pixels: "70000", "100" and "65535"
// give "70000 x 100 px, above the limit of 65535 px a side".
inline constexpr ReasonText kSideTooLong{
    QT_TRANSLATE_NOOP("ovrano::Reason", "%1 x %2 像素，超过每边 %3 像素的上限"),
    "%1 x %2 px, above the limit of %3 px a side"};
// The sides are in pixels but the limit is in millions of them. A picture of 20000 x 10000 has 200
// million pixels; against a limit of 100000000 the third argument is "100", not the full number.
inline constexpr ReasonText kTooManyPixels{
    QT_TRANSLATE_NOOP("ovrano::Reason", "%1 x %2 像素，超过 %3 百万像素的上限"),
    "%1 x %2 px, above the limit of %3 million pixels"};
// The place stands right before the noun in both languages, so it takes the bare name of a format:
// "PNG" gives "damaged or incomplete PNG picture".
inline constexpr ReasonText kDamaged{QT_TRANSLATE_NOOP("ovrano::Reason", "%1 图片已损坏或不完整"),
                                     "damaged or incomplete %1 picture"};
inline constexpr ReasonText kSomePicture{QT_TRANSLATE_NOOP("ovrano::Reason", "图片"), "picture"};

// What a file that is no picture read here is, told from its first bytes.
inline constexpr ReasonText kFoundEmptyFile{QT_TRANSLATE_NOOP("ovrano::Reason", "空文件"), "an empty file"};
inline constexpr ReasonText kFoundText{QT_TRANSLATE_NOOP("ovrano::Reason", "文本"), "text"};
// The English of these texts is a noun phrase, with its article where it needs one, so that it can
// follow the colon of kNotAPicture: "not a picture this program reads: a PDF document".
inline constexpr ReasonText kFoundPdf{QT_TRANSLATE_NOOP("ovrano::Reason", "PDF 文档"), "a PDF document"};
// Common office formats are ZIP archives inside and begin with the same bytes, so the first bytes
// alone cannot tell the two apart and the text names both.
inline constexpr ReasonText kFoundZip{QT_TRANSLATE_NOOP("ovrano::Reason", "ZIP 压缩包（或办公文档）"),
                                      "a ZIP archive (or an office document)"};
inline constexpr ReasonText kFoundGzip{QT_TRANSLATE_NOOP("ovrano::Reason", "gzip 压缩数据"),
                                       "gzip-compressed data"};
inline constexpr ReasonText kFoundProgram{QT_TRANSLATE_NOOP("ovrano::Reason", "程序（ELF）"),
                                          "a program (ELF)"};
inline constexpr ReasonText kFoundPhotoshop{
    QT_TRANSLATE_NOOP("ovrano::Reason", "Photoshop 文档，本程序不读取"),
    "a Photoshop document, which this program does not read"};
inline constexpr ReasonText kFoundJpeg2000{
    QT_TRANSLATE_NOOP("ovrano::Reason", "JPEG 2000 图片，本程序不读取"),
    "a JPEG 2000 picture, which this program does not read"};
inline constexpr ReasonText kFoundIcon{QT_TRANSLATE_NOOP("ovrano::Reason", "图标文件，本程序不读取"),
                                       "an icon file, which this program does not read"};
// AVIF is built on the same container format as MP4, the subject of kFoundVideo. The brand near
// the start of the file tells them apart, not the container's mark.
inline constexpr ReasonText kFoundAvif{QT_TRANSLATE_NOOP("ovrano::Reason", "AVIF 图片，本程序不读取"),
                                       "an AVIF picture, which this program does not read"};
inline constexpr ReasonText kFoundSvg{QT_TRANSLATE_NOOP("ovrano::Reason", "SVG 矢量图，本程序不读取"),
                                      "an SVG drawing, which this program does not read"};
inline constexpr ReasonText kFoundHtml{QT_TRANSLATE_NOOP("ovrano::Reason", "HTML 网页"), "an HTML page"};
inline constexpr ReasonText kFoundVideo{
    QT_TRANSLATE_NOOP("ovrano::Reason", "视频或音频文件（MP4、QuickTime）"),
    "a video or audio file (MP4, QuickTime)"};
// WebP pictures are RIFF files too, so the "RIFF" mark alone does not make a file audio or video;
// the four-letter form type in bytes 8 to 11 decides.
inline constexpr ReasonText kFoundRiff{QT_TRANSLATE_NOOP("ovrano::Reason", "RIFF 文件（音频或视频）"),
                                       "a RIFF file (audio or video)"};
inline constexpr ReasonText kFoundMp3{QT_TRANSLATE_NOOP("ovrano::Reason", "MP3 音频文件"),
                                      "an MP3 audio file"};
// For data that none of the texts above fits. It gives kNotAPicture an argument in that case as
// well; without one its words would end in a bare "%1".
inline constexpr ReasonText kFoundUnknown{QT_TRANSLATE_NOOP("ovrano::Reason", "无法识别的数据"),
                                          "unknown data"};

// One exchange with the service. Where libcurl's own words follow, they are the English.
inline constexpr ReasonText kUnreachable{QT_TRANSLATE_NOOP("ovrano::Reason", "无法连接 %1 处的服务：%2"),
                                         "the service at %1 could not be reached: %2"};
// The second place takes the cause, which can be a catalogue text of its own. With "A" as the
// address and kStalled holding "30", the words are "the service at A did not answer in time: no
// byte moved for 30 s".
inline constexpr ReasonText kNoAnswerInTime{
    QT_TRANSLATE_NOOP("ovrano::Reason", "%1 处的服务没有及时回答：%2"),
    "the service at %1 did not answer in time: %2"};
inline constexpr ReasonText kHttpStatus{QT_TRANSLATE_NOOP("ovrano::Reason", "%1 处的服务回答 HTTP %2"),
                                        "the service at %1 answered HTTP %2"};
// A separate entry from kHttpStatus because Word() knows no optional places: a missing third
// argument would show as "%3", an empty one would leave the colon hanging. "A", "503" and "busy"
// give "the service at A answered HTTP 503: busy".
inline constexpr ReasonText kHttpStatusSaying{
    QT_TRANSLATE_NOOP("ovrano::Reason", "%1 处的服务回答 HTTP %2：%3"),
    "the service at %1 answered HTTP %2: %3"};
inline constexpr ReasonText kStalled{QT_TRANSLATE_NOOP("ovrano::Reason", "%1 秒内没有传输任何字节"),
                                     "no byte moved for %1 s"};
inline constexpr ReasonText kNoAnswer{QT_TRANSLATE_NOOP("ovrano::Reason", "时限内没有回答"),
                                      "no answer within the time limit"};
// Only the Chinese names the kind of failure; the English is the argument alone. Plain("Timeout
// was reached") stays just that in English and becomes "超时（Timeout was reached）" in Chinese.
inline constexpr ReasonText kTimedOutSaying{QT_TRANSLATE_NOOP("ovrano::Reason", "超时（%1）"), "%1"};
// Given the same argument, this entry reads in English exactly like kTimedOutSaying and the other
// entries whose English is "%1". Code that must tell them apart has to compare reason.text, not
// the words.
inline constexpr ReasonText kHostNotFound{QT_TRANSLATE_NOOP("ovrano::Reason", "找不到主机（%1）"), "%1"};
inline constexpr ReasonText kNotConnected{QT_TRANSLATE_NOOP("ovrano::Reason", "连接被拒绝或无法建立（%1）"),
                                          "%1"};
// With the English being the place alone, a reason made without its argument shows an English
// reader nothing but "%1".
inline constexpr ReasonText kTlsFailed{QT_TRANSLATE_NOOP("ovrano::Reason", "TLS 或证书出错（%1）"), "%1"};
inline constexpr ReasonText kDropped{QT_TRANSLATE_NOOP("ovrano::Reason", "连接中断（%1）"), "%1"};
inline constexpr ReasonText kExchangeFailed{QT_TRANSLATE_NOOP("ovrano::Reason", "通信失败（%1）"), "%1"};
inline constexpr ReasonText kBadStatusLine{QT_TRANSLATE_NOOP("ovrano::Reason", "响应的状态行格式不对"),
                                           "the response's status line is malformed"};
// Counted in MiB, unlike the GiB of kFileTooLarge: a limit of 8388608 bytes goes in as "8".
inline constexpr ReasonText kReplyTooLarge{QT_TRANSLATE_NOOP("ovrano::Reason", "回复超过 %1 MiB"),
                                           "reply above %1 MiB"};
inline constexpr ReasonText kHeadCutShort{QT_TRANSLATE_NOOP("ovrano::Reason", "响应在头部结束之前就中断了"),
                                          "the response ended before its head did"};
// A token in HTTP's sense is at least one character long and holds no spaces, so an empty method
// and "GET x" both fall under this text.
inline constexpr ReasonText kBadMethod{QT_TRANSLATE_NOOP("ovrano::Reason", "方法不是 HTTP 记号"),
                                       "the method is not an HTTP token"};
inline constexpr ReasonText kNotHttpUrl{QT_TRANSLATE_NOOP("ovrano::Reason", "地址不是 http 或 https 网址"),
                                        "the address is not an http or https URL"};
inline constexpr ReasonText kNotPrepared{QT_TRANSLATE_NOOP("ovrano::Reason", "请求无法准备"),
                                         "the request could not be prepared"};
// Without a place it needs no argument strings, so the reason holds little more than a pointer.
// Wording it does build a string.
inline constexpr ReasonText kNoMemory{QT_TRANSLATE_NOOP("ovrano::Reason", "内存不够存放回复"),
                                      "out of memory for the reply"};
inline constexpr ReasonText kNotUtf8{QT_TRANSLATE_NOOP("ovrano::Reason", "回复无法按 UTF-8 文本解码"),
                                     "the reply cannot be decoded as UTF-8 text"};

// What the service's replies say.
inline constexpr ReasonText kReplyNotJson{QT_TRANSLATE_NOOP("ovrano::Reason", "服务的回复不是 JSON"),
                                          "the service's reply is not JSON"};
inline constexpr ReasonText kNoFaceId{QT_TRANSLATE_NOOP("ovrano::Reason", "服务的回复中没有人脸 id"),
                                      "the service's reply carries no face id"};
// For a reply that also says something, which goes in the brackets. With nothing to quote
// kNoFaceId is the one to use, since an empty argument would leave "()" at the end.
inline constexpr ReasonText kNoFaceIdSaying{
    QT_TRANSLATE_NOOP("ovrano::Reason", "服务的回复中没有人脸 id（%1）"),
    "the service's reply carries no face id (%1)"};
inline constexpr ReasonText kNoSimilarity{QT_TRANSLATE_NOOP("ovrano::Reason", "服务的回复中没有相似度"),
                                          "the service's reply carries no similarity"};
// The value is there but of the wrong type, while kNoSimilarity stands for a reply without the
// value.
inline constexpr ReasonText kSimilarityNotNumber{
    QT_TRANSLATE_NOOP("ovrano::Reason", "服务回复中的相似度不是数字"),
    "the similarity in the service's reply is not a number"};

// ovrano-compare's batch forms: the kinds of a pair's failure, which its summary counts, and the summary.
inline constexpr ReasonText kKindFileNotFound{QT_TRANSLATE_NOOP("ovrano::Reason", "找不到文件"),
                                              "file not found"};
// The kinds have no places, so two failures of one kind give equal reasons whatever their files
// are, which is what counting by kind needs. The path or the system's words belong in kNotReadable
// and its like.
inline constexpr ReasonText kKindNotReadable{QT_TRANSLATE_NOOP("ovrano::Reason", "文件不可读"),
                                             "file not readable"};
inline constexpr ReasonText kKindNotAPicture{QT_TRANSLATE_NOOP("ovrano::Reason", "不是可读取的图片"),
                                             "not a picture"};
inline constexpr ReasonText kKindDetectionFailed{QT_TRANSLATE_NOOP("ovrano::Reason", "检测失败"),
                                                 "detection failed"};
inline constexpr ReasonText kKindNoFace{QT_TRANSLATE_NOOP("ovrano::Reason", "没有人脸"), "no face"};
inline constexpr ReasonText kKindComparisonFailed{QT_TRANSLATE_NOOP("ovrano::Reason", "比对失败"),
                                                  "comparison failed"};
inline constexpr ReasonText kKindNoSimilarity{QT_TRANSLATE_NOOP("ovrano::Reason", "回复中没有相似度"),
                                              "no similarity"};
// Not the same as kSimilarityNotNumber: a JSON number can be too large for a double. strtod reads
// 1e999 as infinity, which is a number by type but cannot be compared with a threshold in a useful
// way.
inline constexpr ReasonText kKindSimilarityNotFinite{QT_TRANSLATE_NOOP("ovrano::Reason", "相似度不是有限数"),
                                                     "similarity not finite"};
inline constexpr ReasonText kKindNoCredentials{QT_TRANSLATE_NOOP("ovrano::Reason", "没有凭据"),
                                               "no credentials"};
inline constexpr ReasonText kKindNotAPair{QT_TRANSLATE_NOOP("ovrano::Reason", "不是一对图片"), "not a pair"};
inline constexpr ReasonText kKindOther{QT_TRANSLATE_NOOP("ovrano::Reason", "其他"), "other"};
// The place takes a whole summary, itself a tree of reasons, and puts the word in front of it.
inline constexpr ReasonText kSummaryInterrupted{QT_TRANSLATE_NOOP("ovrano::Reason", "已中断；%1"),
                                                "interrupted; %1"};
// Six arguments in the same order in both languages: "10", "2 s", "8", "3", "80" and "2" give "10
// pairs in 2 s: 8 compared, 3 matches (similarity >= 80), 2 failed". The matches are a part of the
// compared pairs, not a further group.
inline constexpr ReasonText kSummaryPairs{
    QT_TRANSLATE_NOOP("ovrano::Reason", "%1 对，用时 %2：%3 对已比对，%4 对匹配（相似度 >= %5），%6 对失败"),
    "%1 pairs in %2: %3 compared, %4 matches (similarity >= %5), %6 failed"};
// Takes the summary so far as its first argument and adds to its end: round a kSummaryPairs that
// ends in "2 failed", the argument "5" makes it end in "2 failed, 5 not done".
inline constexpr ReasonText kSummaryNotDone{QT_TRANSLATE_NOOP("ovrano::Reason", "%1，%2 对未完成"),
                                            "%1, %2 not done"};
// Also wraps the summary so far. The innermost reason is read first, so the order of wrapping is
// the order of the clauses.
inline constexpr ReasonText kSummaryRequests{QT_TRANSLATE_NOOP("ovrano::Reason", "%1；%2 次检测，%3 次比对"),
                                             "%1; %2 detections, %3 comparisons"};
// Counts pictures, where kSummaryPairs counts pairs, so its numbers need not add up with the ones
// before them.
inline constexpr ReasonText kSummaryFolders{
    QT_TRANSLATE_NOOP("ovrano::Reason", "%1；%2 张未知图片，%3 张有匹配"),
    "%1; %2 unknown pictures, %3 with a match"};
// The place can hold one kSummaryCount or several joined by kListSeparator, as in "failed: 3 file
// not found, 2 no face".
inline constexpr ReasonText kSummaryFailed{QT_TRANSLATE_NOOP("ovrano::Reason", "失败：%1"), "failed: %1"};
// The number is the first argument and the kind the second in both languages; only the places
// change sides. "3" and kKindNoFace give "3 no face" in English and "没有人脸 3 对" in Chinese. The
// digit after the percent sign picks the argument, not its position in the text.
inline constexpr ReasonText kSummaryCount{QT_TRANSLATE_NOOP("ovrano::Reason", "%2 %1 对"), "%1 %2"};
inline constexpr ReasonText kProgressPairs{QT_TRANSLATE_NOOP("ovrano::Reason", "%1/%2 对"), "%1/%2 pairs"};
// The first place can take a kProgressPairs. At 40 of 100 pairs and 2 a second, the 60 left need
// 30 seconds: "40/100 pairs, 2/s, about 30 s left".
inline constexpr ReasonText kProgressRate{QT_TRANSLATE_NOOP("ovrano::Reason", "%1，每秒 %2 对，约剩 %3"),
                                          "%1, %2/s, about %3 left"};
// Used with the cause at hand; kWriteError is the form without one.
inline constexpr ReasonText kWriteErrorSaying{QT_TRANSLATE_NOOP("ovrano::Reason", "写入出错：%1"),
                                              "write error: %1"};
// Joins two items; a longer list nests. With a and b joined first and the result joined with c,
// the words are "a, b, c". Word() goes one call deeper for each further item. The comma is an
// entry of its own because the Chinese one is full-width.
inline constexpr ReasonText kListSeparator{QT_TRANSLATE_NOOP("ovrano::Reason", "%1，%2"), "%1, %2"};

// Usage errors of the programs' command lines.
inline constexpr ReasonText kOptionNeedsValue{QT_TRANSLATE_NOOP("ovrano::Reason", "%1 需要一个值"),
                                              "%1 needs a value"};
// The option goes in as a Plain with its dashes, since its name is the same in every language:
// "--json" gives "--json takes no value".
inline constexpr ReasonText kOptionTakesNoValue{QT_TRANSLATE_NOOP("ovrano::Reason", "%1 不带值"),
                                                "%1 takes no value"};
inline constexpr ReasonText kUnknownOption{QT_TRANSLATE_NOOP("ovrano::Reason", "未知选项 %1"),
                                           "unknown option %1"};
// The first place is the option as given, the second the names it could stand for: "--j" with
// "--jobs, --json" gives "ambiguous option --j (--jobs, --json)".
inline constexpr ReasonText kAmbiguousOption{QT_TRANSLATE_NOOP("ovrano::Reason", "选项 %1 有歧义（%2）"),
                                             "ambiguous option %1 (%2)"};
// The place takes the program's name. This is a full sentence with its own full stop, unlike the
// usage errors around it, so a caller adds none.
inline constexpr ReasonText kTryHelp{QT_TRANSLATE_NOOP("ovrano::Reason", "用“%1 --help”查看更多信息。"),
                                     "Try '%1 --help' for more information."};
inline constexpr ReasonText kWriteError{QT_TRANSLATE_NOOP("ovrano::Reason", "写入出错"), "write error"};
// The option and the variable are spelled out in both texts instead of being arguments, so
// renaming either means changing the Chinese, the English here and the translation.
inline constexpr ReasonText kKeyNotInArguments{
    QT_TRANSLATE_NOOP("ovrano::Reason",
                      "密钥从不取自命令行参数，其他用户能看到它们；请用 --app-key-stdin 或 OVRANO_APP_KEY"),
    "the key is never taken from the arguments, where other users can read it; use --app-key-stdin or "
    "OVRANO_APP_KEY"};
inline constexpr ReasonText kTwoPictures{QT_TRANSLATE_NOOP("ovrano::Reason", "需要两张图片"),
                                         "two pictures are needed"};
inline constexpr ReasonText kBatchTakesNoPictures{
    QT_TRANSLATE_NOOP("ovrano::Reason", "批处理形式不接受作为参数的图片（%1）；请用 --pairs 列出"),
    "the batch forms take no pictures as arguments (%1); list them with --pairs"};
// Only the upper limit is an argument; the 1 is written into both texts and must be changed there
// if the lower limit moves. "8" gives "--jobs takes a whole number from 1 to 8".
inline constexpr ReasonText kJobsRange{QT_TRANSLATE_NOOP("ovrano::Reason", "--jobs 取 1 到 %1 的整数"),
                                       "--jobs takes a whole number from 1 to %1"};
inline constexpr ReasonText kThresholdNumber{
    QT_TRANSLATE_NOOP("ovrano::Reason", "--threshold 取一个数，如 80 或 72.5"),
    "--threshold takes a number, such as 80 or 72.5"};
inline constexpr ReasonText kJsonOrCsv{QT_TRANSLATE_NOOP("ovrano::Reason", "--json 与 --csv 不能同时使用"),
                                       "--json and --csv exclude each other"};
// This text and the next two divide up the wrong inputs of a batch: both forms at once, one half
// of the folder form, and neither form.
inline constexpr ReasonText kPairsOrFolders{
    QT_TRANSLATE_NOOP("ovrano::Reason", "--pairs 与 --known/--unknown 不能同时使用"),
    "--pairs and --known/--unknown exclude each other"};
inline constexpr ReasonText kKnownWithUnknown{
    QT_TRANSLATE_NOOP("ovrano::Reason", "--known 与 --unknown 须一起给出"),
    "--known and --unknown go together"};
inline constexpr ReasonText kBatchNeedsInput{
    QT_TRANSLATE_NOOP("ovrano::Reason", "需要 --pairs FILE，或 --known DIR --unknown DIR"),
    "--pairs FILE or --known DIR --unknown DIR is needed"};
inline constexpr ReasonText kKeyLineUnread{
    QT_TRANSLATE_NOOP("ovrano::Reason", "--app-key-stdin：标准输入第 1 行：%1"),
    "--app-key-stdin: standard input, line 1: %1"};
// For input without any line, while kKeyLineUnread is for a line that cannot be used.
inline constexpr ReasonText kNoKeyLine{
    QT_TRANSLATE_NOOP("ovrano::Reason", "--app-key-stdin 在标准输入上没有读到一行"),
    "--app-key-stdin found no line on standard input"};
inline constexpr ReasonText kCannotBeRead{QT_TRANSLATE_NOOP("ovrano::Reason", "无法读取（%1）"),
                                          "cannot be read (%1)"};
inline constexpr ReasonText kLineTooLong{QT_TRANSLATE_NOOP("ovrano::Reason", "超过 %1 字节"),
                                         "longer than %1 bytes"};

// ovrano-compare's lists of pairs and folders of pictures.
inline constexpr ReasonText kAtLine{QT_TRANSLATE_NOOP("ovrano::Reason", "第 %1 行：%2"), "line %1: %2"};
// Carries the line reached, which tells how much of the list fitted.
inline constexpr ReasonText kListNoMemory{
    QT_TRANSLATE_NOOP("ovrano::Reason", "内存不够存放列表（在第 %1 行）"),
    "not enough memory for the list (at line %1)"};
inline constexpr ReasonText kListIsFolder{QT_TRANSLATE_NOOP("ovrano::Reason", "这是文件夹，不是图片对的列表"),
                                          "a folder, not a list of pairs"};
inline constexpr ReasonText kNoSuchFolder{QT_TRANSLATE_NOOP("ovrano::Reason", "没有这个文件夹"),
                                          "no such folder"};
// Something is there but it is no folder; kNoSuchFolder is for a path where nothing is.
inline constexpr ReasonText kNotAFolder{QT_TRANSLATE_NOOP("ovrano::Reason", "不是文件夹"), "not a folder"};
// The argument is the formats looked for: "JPEG, PNG" gives "no pictures (JPEG, PNG files) in it
// or its sub-folders". "In it" points back to a folder that the words before this text have to
// name.
inline constexpr ReasonText kNoPicturesInFolder{
    QT_TRANSLATE_NOOP("ovrano::Reason", "其中及其子文件夹中没有图片（%1 文件）"),
    "no pictures (%1 files) in it or its sub-folders"};
inline constexpr ReasonText kRunNoMemory{QT_TRANSLATE_NOOP("ovrano::Reason", "内存不够完成这次运行"),
                                         "not enough memory for the run"};

// Where the settings are kept and what is wrong with the user key, for the user to know.
inline constexpr ReasonText kItsFolder{QT_TRANSLATE_NOOP("ovrano::Reason", "其所在文件夹 %1"),
                                       "its folder %1"};
// Stands for a file already named in the sentence. Like kItsFolder it is a subject for the three
// texts below: "it belongs to another user" or "its folder D belongs to another user".
inline constexpr ReasonText kIt{QT_TRANSLATE_NOOP("ovrano::Reason", "该文件"), "it"};
inline constexpr ReasonText kBelongsToOther{QT_TRANSLATE_NOOP("ovrano::Reason", "%1 属于另一个用户"),
                                            "%1 belongs to another user"};
// The mode is given in octal, as chmod takes it. In 0777 the bit 0002 lets every user write; 0775
// lacks it but has 0020, the case of kWritableByGroup.
inline constexpr ReasonText kWritableByAll{
    QT_TRANSLATE_NOOP("ovrano::Reason", "%1 可被所有用户写入（权限 %2）"),
    "%1 can be written by every user (mode %2)"};
inline constexpr ReasonText kWritableByGroup{
    QT_TRANSLATE_NOOP("ovrano::Reason", "%1 可被其所在组的其他成员写入（权限 %2）"),
    "%1 can be written by the other members of its group (mode %2)"};
// Takes the file, what is wrong and what happens instead. With kWritableByAll about kItsFolder and
// then kSettingsIn: "F is not used: its folder D can be written by every user (mode 0777); the
// settings are read from and saved to G."
inline constexpr ReasonText kConfigNotUsed{QT_TRANSLATE_NOOP("ovrano::Reason", "%1 未被使用：%2；%3。"),
                                           "%1 is not used: %2; %3."};
// Can fill the last place of kConfigNotUsed, as kSettingsIn can. Neither has a full stop, since
// the outer text ends the sentence.
inline constexpr ReasonText kNoOtherPlace{
    QT_TRANSLATE_NOOP("ovrano::Reason", "不知道设置还能放在哪里，因此不读取也不保存设置"),
    "no other place for the settings is known, so none are read or saved"};
inline constexpr ReasonText kSettingsIn{QT_TRANSLATE_NOOP("ovrano::Reason", "设置从 %1 读取并保存到那里"),
                                        "the settings are read from and saved to %1"};
// Has no full stop because it can open kSavedInstead or kNotWrittenEither: "F cannot be saved
// safely, since its folder D takes no new file; the settings were saved to G instead."
inline constexpr ReasonText kCannotSaveSafely{
    QT_TRANSLATE_NOOP("ovrano::Reason", "%1 无法安全保存，因为其所在文件夹 %2 不接受新文件"),
    "%1 cannot be saved safely, since its folder %2 takes no new file"};
inline constexpr ReasonText kSavedInstead{QT_TRANSLATE_NOOP("ovrano::Reason", "%1；设置已改存到 %2。"),
                                          "%1; the settings were saved to %2 instead."};
inline constexpr ReasonText kNotWrittenEither{QT_TRANSLATE_NOOP("ovrano::Reason", "%1；%2 也无法写入。"),
                                              "%1; %2 could not be written either."};
inline constexpr ReasonText kKeyFolder{QT_TRANSLATE_NOOP("ovrano::Reason", "密钥文件夹"), "key folder"};
// Has no article, like kKeyFolder, because the English of kModeTightened and kModeNotTightened
// puts "the" before the place.
inline constexpr ReasonText kKeyFile{QT_TRANSLATE_NOOP("ovrano::Reason", "用户密钥文件"), "user key file"};
// Takes what it is, its path, the old mode and the new one: kKeyFile, "F", "0644" and "0600" give
// "the user key file F could be read by other users (mode 0644); it is now 0600."
inline constexpr ReasonText kModeTightened{
    QT_TRANSLATE_NOOP("ovrano::Reason", "%1 %2 曾可被其他用户读取（权限 %3）；现已改为 %4。"),
    "the %1 %2 could be read by other users (mode %3); it is now %4."};
// The same four arguments in the same order as kModeTightened, so one list serves both outcomes.
// The fourth becomes part of a command for the user to run, so it must be a mode that chmod
// accepts.
inline constexpr ReasonText kModeNotTightened{
    QT_TRANSLATE_NOOP(
        "ovrano::Reason",
        "%1 %2 可被其他用户读取（权限 %3），而本用户无法更改其权限：请其所有者对它运行 chmod %4。"),
    "the %1 %2 can be read by other users (mode %3) and its mode cannot be changed by this user: have its "
    "owner run chmod %4 on it."};
// This text and the three after it lack a subject: they go on from the path in the second place of
// kKeyFileBroken.
inline constexpr ReasonText kKeyUnreadable{QT_TRANSLATE_NOOP("ovrano::Reason", "无法作为密钥读取"),
                                           "cannot be read as a key"};
inline constexpr ReasonText kKeyEmpty{QT_TRANSLATE_NOOP("ovrano::Reason", "是空的"), "is empty"};
// The size found comes first, then the size needed: "31" and "32" give "holds 31 bytes instead of
// 32".
inline constexpr ReasonText kKeyWrongSize{QT_TRANSLATE_NOOP("ovrano::Reason", "有 %1 字节，而不是 %2 字节"),
                                          "holds %1 bytes instead of %2"};
// Gives no size, so it also suits a reader that stops at the first byte too many and never learns
// the file's length.
inline constexpr ReasonText kKeyTooLong{QT_TRANSLATE_NOOP("ovrano::Reason", "比密钥长"),
                                        "is longer than a key"};
// The adjacent literals join into one string, so the space at the end of a line is needed and a
// comma between them would be a further macro argument. Both texts promise that the broken file is
// left as it is and that a new one is made once it has been moved; code that overwrites it would
// make the message false.
inline constexpr ReasonText kKeyFileBroken{
    QT_TRANSLATE_NOOP(
        "ovrano::Reason",
        "用户密钥文件 %1 %2：用它保存的应用密钥无法读取，也无法保存新的密钥。如果您有该文件的副本，"
        "请把它放回原处。否则请把该文件移到别处（这里不会改动它），然后在设置中重新输入应用密钥，"
        "这样会生成新的密钥文件。"),
    "the user key file %1 %2: application keys saved with it cannot be read, and no new one can be saved. If "
    "you have a copy of the file, put it back. Otherwise move the file aside (it is left as it is here) and "
    "enter the application key again in the settings, which makes a new key file."};

// Every text above, for the checks that the translation holds them all.
inline constexpr const ReasonText* kAll[] = {
    &kPicture1,
    &kPicture2,
    &kThePicture,
    &kComparison,
    &kPartAndWhy,
    &kNoPath,
    &kPathCharset,
    &kFileNotFound,
    &kFileTooLarge,
    &kFolder,
    &kNotReadable,
    &kNotRegular,
    &kStopped,
    &kReadCutShort,
    &kReadFailed,
    &kNotAPicture,
    &kSideTooLong,
    &kTooManyPixels,
    &kDamaged,
    &kSomePicture,
    &kFoundEmptyFile,
    &kFoundText,
    &kFoundPdf,
    &kFoundZip,
    &kFoundGzip,
    &kFoundProgram,
    &kFoundPhotoshop,
    &kFoundJpeg2000,
    &kFoundIcon,
    &kFoundAvif,
    &kFoundSvg,
    &kFoundHtml,
    &kFoundVideo,
    &kFoundRiff,
    &kFoundMp3,
    &kFoundUnknown,
    &kUnreachable,
    &kNoAnswerInTime,
    &kHttpStatus,
    &kHttpStatusSaying,
    &kStalled,
    &kNoAnswer,
    &kTimedOutSaying,
    &kHostNotFound,
    &kNotConnected,
    &kTlsFailed,
    &kDropped,
    &kExchangeFailed,
    &kBadStatusLine,
    &kReplyTooLarge,
    &kHeadCutShort,
    &kBadMethod,
    &kNotHttpUrl,
    &kNotPrepared,
    &kNoMemory,
    &kNotUtf8,
    &kReplyNotJson,
    &kNoFaceId,
    &kNoFaceIdSaying,
    &kNoSimilarity,
    &kSimilarityNotNumber,
    &kKindFileNotFound,
    &kKindNotReadable,
    &kKindNotAPicture,
    &kKindDetectionFailed,
    &kKindNoFace,
    &kKindComparisonFailed,
    &kKindNoSimilarity,
    &kKindSimilarityNotFinite,
    &kKindNoCredentials,
    &kKindNotAPair,
    &kKindOther,
    &kSummaryInterrupted,
    &kSummaryPairs,
    &kSummaryNotDone,
    &kSummaryRequests,
    &kSummaryFolders,
    &kSummaryFailed,
    &kSummaryCount,
    &kProgressPairs,
    &kProgressRate,
    &kWriteErrorSaying,
    &kListSeparator,
    &kOptionNeedsValue,
    &kOptionTakesNoValue,
    &kUnknownOption,
    &kAmbiguousOption,
    &kTryHelp,
    &kWriteError,
    &kKeyNotInArguments,
    &kTwoPictures,
    &kBatchTakesNoPictures,
    &kJobsRange,
    &kThresholdNumber,
    &kJsonOrCsv,
    &kPairsOrFolders,
    &kKnownWithUnknown,
    &kBatchNeedsInput,
    &kKeyLineUnread,
    &kNoKeyLine,
    &kCannotBeRead,
    &kLineTooLong,
    &kAtLine,
    &kListNoMemory,
    &kListIsFolder,
    &kNoSuchFolder,
    &kNotAFolder,
    &kNoPicturesInFolder,
    &kRunNoMemory,
    &kItsFolder,
    &kIt,
    &kBelongsToOther,
    &kWritableByAll,
    &kWritableByGroup,
    &kConfigNotUsed,
    &kNoOtherPlace,
    &kSettingsIn,
    &kCannotSaveSafely,
    &kSavedInstead,
    &kNotWrittenEither,
    &kKeyFolder,
    &kKeyFile,
    &kModeTightened,
    &kModeNotTightened,
    &kKeyUnreadable,
    &kKeyEmpty,
    &kKeyWrongSize,
    &kKeyTooLong,
    &kKeyFileBroken,
};

} // namespace ovrano::reasons
