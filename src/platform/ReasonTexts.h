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
inline constexpr ReasonText kPicture2{QT_TRANSLATE_NOOP("ovrano::Reason", "图2"), "picture 2"};
inline constexpr ReasonText kThePicture{QT_TRANSLATE_NOOP("ovrano::Reason", "所选图片"), "the picture"};
inline constexpr ReasonText kComparison{QT_TRANSLATE_NOOP("ovrano::Reason", "比对"), "comparison"};
inline constexpr ReasonText kPartAndWhy{QT_TRANSLATE_NOOP("ovrano::Reason", "%1：%2"), "%1: %2"};

// Opening and reading a picture file.
inline constexpr ReasonText kNoPath{QT_TRANSLATE_NOOP("ovrano::Reason", "没有路径"), "no path"};
inline constexpr ReasonText kPathCharset{
    QT_TRANSLATE_NOOP("ovrano::Reason", "路径中有系统字符集（%1）容纳不了的字符"),
    "the path has characters that the system's character set (%1) cannot hold"};
inline constexpr ReasonText kFileNotFound{QT_TRANSLATE_NOOP("ovrano::Reason", "找不到文件（%1）"),
                                          "file not found (%1)"};
inline constexpr ReasonText kFileTooLarge{QT_TRANSLATE_NOOP("ovrano::Reason", "文件超过 %1 GiB 的上限"),
                                          "file above the limit of %1 GiB"};
inline constexpr ReasonText kFolder{QT_TRANSLATE_NOOP("ovrano::Reason", "这是文件夹，不是文件"),
                                    "a folder, not a file"};
inline constexpr ReasonText kNotReadable{QT_TRANSLATE_NOOP("ovrano::Reason", "文件不可读（%1）"),
                                         "file not readable (%1)"};
inline constexpr ReasonText kNotRegular{QT_TRANSLATE_NOOP("ovrano::Reason", "不是普通文件"),
                                        "not a regular file"};
inline constexpr ReasonText kStopped{QT_TRANSLATE_NOOP("ovrano::Reason", "已停止"), "stopped"};
inline constexpr ReasonText kReadCutShort{
    QT_TRANSLATE_NOOP("ovrano::Reason", "文件未能读到结尾（读取时文件变小了，或读取失败）"),
    "the file could not be read to its end (it shrank while it was read, or a read failed)"};
inline constexpr ReasonText kReadFailed{QT_TRANSLATE_NOOP("ovrano::Reason", "文件无法读取"),
                                        "the file could not be read"};
// A file that is none of the pictures read; %1 says what it is (one of the kFound texts below).
inline constexpr ReasonText kNotAPicture{QT_TRANSLATE_NOOP("ovrano::Reason", "不是本程序能读取的图片：%1"),
                                         "not a picture this program reads: %1"};
inline constexpr ReasonText kSideTooLong{
    QT_TRANSLATE_NOOP("ovrano::Reason", "%1 x %2 像素，超过每边 %3 像素的上限"),
    "%1 x %2 px, above the limit of %3 px a side"};
inline constexpr ReasonText kTooManyPixels{
    QT_TRANSLATE_NOOP("ovrano::Reason", "%1 x %2 像素，超过 %3 百万像素的上限"),
    "%1 x %2 px, above the limit of %3 million pixels"};
inline constexpr ReasonText kDamaged{QT_TRANSLATE_NOOP("ovrano::Reason", "%1 图片已损坏或不完整"),
                                     "damaged or incomplete %1 picture"};
inline constexpr ReasonText kSomePicture{QT_TRANSLATE_NOOP("ovrano::Reason", "图片"), "picture"};

// What a file that is no picture read here is, told from its first bytes.
inline constexpr ReasonText kFoundEmptyFile{QT_TRANSLATE_NOOP("ovrano::Reason", "空文件"), "an empty file"};
inline constexpr ReasonText kFoundText{QT_TRANSLATE_NOOP("ovrano::Reason", "文本"), "text"};
inline constexpr ReasonText kFoundPdf{QT_TRANSLATE_NOOP("ovrano::Reason", "PDF 文档"), "a PDF document"};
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
inline constexpr ReasonText kFoundAvif{QT_TRANSLATE_NOOP("ovrano::Reason", "AVIF 图片，本程序不读取"),
                                       "an AVIF picture, which this program does not read"};
inline constexpr ReasonText kFoundSvg{QT_TRANSLATE_NOOP("ovrano::Reason", "SVG 矢量图，本程序不读取"),
                                      "an SVG drawing, which this program does not read"};
inline constexpr ReasonText kFoundHtml{QT_TRANSLATE_NOOP("ovrano::Reason", "HTML 网页"), "an HTML page"};
inline constexpr ReasonText kFoundVideo{
    QT_TRANSLATE_NOOP("ovrano::Reason", "视频或音频文件（MP4、QuickTime）"),
    "a video or audio file (MP4, QuickTime)"};
inline constexpr ReasonText kFoundRiff{QT_TRANSLATE_NOOP("ovrano::Reason", "RIFF 文件（音频或视频）"),
                                       "a RIFF file (audio or video)"};
inline constexpr ReasonText kFoundMp3{QT_TRANSLATE_NOOP("ovrano::Reason", "MP3 音频文件"),
                                      "an MP3 audio file"};
inline constexpr ReasonText kFoundUnknown{QT_TRANSLATE_NOOP("ovrano::Reason", "无法识别的数据"),
                                          "unknown data"};

// One exchange with the service. Where libcurl's own words follow, they are the English.
inline constexpr ReasonText kUnreachable{QT_TRANSLATE_NOOP("ovrano::Reason", "无法连接 %1 处的服务：%2"),
                                         "the service at %1 could not be reached: %2"};
inline constexpr ReasonText kNoAnswerInTime{
    QT_TRANSLATE_NOOP("ovrano::Reason", "%1 处的服务没有及时回答：%2"),
    "the service at %1 did not answer in time: %2"};
inline constexpr ReasonText kHttpStatus{QT_TRANSLATE_NOOP("ovrano::Reason", "%1 处的服务回答 HTTP %2"),
                                        "the service at %1 answered HTTP %2"};
inline constexpr ReasonText kHttpStatusSaying{
    QT_TRANSLATE_NOOP("ovrano::Reason", "%1 处的服务回答 HTTP %2：%3"),
    "the service at %1 answered HTTP %2: %3"};
inline constexpr ReasonText kStalled{QT_TRANSLATE_NOOP("ovrano::Reason", "%1 秒内没有传输任何字节"),
                                     "no byte moved for %1 s"};
inline constexpr ReasonText kNoAnswer{QT_TRANSLATE_NOOP("ovrano::Reason", "时限内没有回答"),
                                      "no answer within the time limit"};
inline constexpr ReasonText kTimedOutSaying{QT_TRANSLATE_NOOP("ovrano::Reason", "超时（%1）"), "%1"};
inline constexpr ReasonText kHostNotFound{QT_TRANSLATE_NOOP("ovrano::Reason", "找不到主机（%1）"), "%1"};
inline constexpr ReasonText kNotConnected{QT_TRANSLATE_NOOP("ovrano::Reason", "连接被拒绝或无法建立（%1）"),
                                          "%1"};
inline constexpr ReasonText kTlsFailed{QT_TRANSLATE_NOOP("ovrano::Reason", "TLS 或证书出错（%1）"), "%1"};
inline constexpr ReasonText kDropped{QT_TRANSLATE_NOOP("ovrano::Reason", "连接中断（%1）"), "%1"};
inline constexpr ReasonText kExchangeFailed{QT_TRANSLATE_NOOP("ovrano::Reason", "通信失败（%1）"), "%1"};
inline constexpr ReasonText kBadStatusLine{QT_TRANSLATE_NOOP("ovrano::Reason", "响应的状态行格式不对"),
                                           "the response's status line is malformed"};
inline constexpr ReasonText kReplyTooLarge{QT_TRANSLATE_NOOP("ovrano::Reason", "回复超过 %1 MiB"),
                                           "reply above %1 MiB"};
inline constexpr ReasonText kHeadCutShort{QT_TRANSLATE_NOOP("ovrano::Reason", "响应在头部结束之前就中断了"),
                                          "the response ended before its head did"};
inline constexpr ReasonText kBadMethod{QT_TRANSLATE_NOOP("ovrano::Reason", "方法不是 HTTP 记号"),
                                       "the method is not an HTTP token"};
inline constexpr ReasonText kNotHttpUrl{QT_TRANSLATE_NOOP("ovrano::Reason", "地址不是 http 或 https 网址"),
                                        "the address is not an http or https URL"};
inline constexpr ReasonText kNotPrepared{QT_TRANSLATE_NOOP("ovrano::Reason", "请求无法准备"),
                                         "the request could not be prepared"};
inline constexpr ReasonText kNoMemory{QT_TRANSLATE_NOOP("ovrano::Reason", "内存不够存放回复"),
                                      "out of memory for the reply"};
inline constexpr ReasonText kNotUtf8{QT_TRANSLATE_NOOP("ovrano::Reason", "回复无法按 UTF-8 文本解码"),
                                     "the reply cannot be decoded as UTF-8 text"};

// What the service's replies say.
inline constexpr ReasonText kReplyNotJson{QT_TRANSLATE_NOOP("ovrano::Reason", "服务的回复不是 JSON"),
                                          "the service's reply is not JSON"};
inline constexpr ReasonText kNoFaceId{QT_TRANSLATE_NOOP("ovrano::Reason", "服务的回复中没有人脸 id"),
                                      "the service's reply carries no face id"};
inline constexpr ReasonText kNoFaceIdSaying{
    QT_TRANSLATE_NOOP("ovrano::Reason", "服务的回复中没有人脸 id（%1）"),
    "the service's reply carries no face id (%1)"};
inline constexpr ReasonText kNoSimilarity{QT_TRANSLATE_NOOP("ovrano::Reason", "服务的回复中没有相似度"),
                                          "the service's reply carries no similarity"};
inline constexpr ReasonText kSimilarityNotNumber{
    QT_TRANSLATE_NOOP("ovrano::Reason", "服务回复中的相似度不是数字"),
    "the similarity in the service's reply is not a number"};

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
};

} // namespace ovrano::reasons
