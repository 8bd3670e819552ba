<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>ovrano::AboutDialog</name>
    <message>
        <source>OvranoDemo，1.0 版</source>
        <translation>OvranoDemo, version 1.0</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>关于 OvranoDemo</source>
        <translation>About OvranoDemo</translation>
    </message>
    <message>
        <source>版本 %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>人脸比对服务：%1</source>
        <translation>Face comparison service: %1</translation>
    </message>
    <message>
        <source>OvranoDemo 尚未选定许可，开发者保留一切权利。</source>
        <translation>No licence has been chosen for OvranoDemo yet; all rights reserved by its developers.</translation>
    </message>
    <message>
        <source>所用的库：Qt %1（LGPL-3.0）、libcurl（curl 许可）、libsodium（ISC）、cJSON（MIT）、libjpeg-turbo（IJG 与 BSD-3-Clause）、libpng（libpng 许可）、zlib（zlib 许可）、libwebp（BSD-3-Clause）、libheif（LGPL-3.0-or-later）、giflib（MIT）、libtiff（libtiff 许可）、libsecret（LGPL-2.1-or-later）。</source>
        <translation>Libraries: Qt %1 (LGPL-3.0), libcurl (curl licence), libsodium (ISC), cJSON (MIT), libjpeg-turbo (IJG and BSD-3-Clause), libpng (libpng licence), zlib (zlib licence), libwebp (BSD-3-Clause), libheif (LGPL-3.0-or-later), giflib (MIT), libtiff (libtiff licence), libsecret (LGPL-2.1-or-later).</translation>
    </message>
</context>
<context>
    <name>ovrano::Message</name>
    <message>
        <source>app_id 和 app_key 不能为空!
</source>
        <translation>app_id and app_key must not be empty!
</translation>
    </message>
    <message>
        <source>路径不可为空</source>
        <translation>The path must not be empty</translation>
    </message>
    <message>
        <source>图片太大, 请选择小于3M的图片!
</source>
        <translation>The picture is too large, please choose a picture under 3M!
</translation>
    </message>
    <message>
        <source>检测图1异常</source>
        <translation>Detection of picture 1 failed</translation>
    </message>
    <message>
        <source>检测图2异常</source>
        <translation>Detection of picture 2 failed</translation>
    </message>
    <message>
        <source>fail</source>
        <translation>fail</translation>
    </message>
    <message>
        <source>
 相似度:%1%</source>
        <translation>
 Similarity: %1%</translation>
    </message>
</context>
<context>
    <name>ovrano::OvranoDemoApp</name>
    <message>
        <source>%1 需要图形显示，但无法打开（设置了 DISPLAY 吗？）；没有图形显示时可用 ovrano-compare 比对图片。
</source>
        <translation>%1 needs a graphical display, and none could be opened (is DISPLAY set?); ovrano-compare compares pictures without one.
</translation>
    </message>
</context>
<context>
    <name>ovrano::OvranoDemoDialog</name>
    <message>
        <source>app_id</source>
        <translation>app_id</translation>
    </message>
    <message>
        <source>app_key</source>
        <translation>app_key</translation>
    </message>
    <message>
        <source>app_id:</source>
        <translation>app_id:</translation>
    </message>
    <message>
        <source>app_key:</source>
        <translation>app_key:</translation>
    </message>
    <message>
        <source>图1路径</source>
        <translation>Path of picture 1</translation>
    </message>
    <message>
        <source>图2路径</source>
        <translation>Path of picture 2</translation>
    </message>
    <message>
        <source>比对</source>
        <translation>Compare</translation>
    </message>
    <message>
        <source>选图1</source>
        <translation>Picture 1</translation>
    </message>
    <message>
        <source>选图2</source>
        <translation>Picture 2</translation>
    </message>
    <message>
        <source>图1</source>
        <translation>Picture 1</translation>
    </message>
    <message>
        <source>图2</source>
        <translation>Picture 2</translation>
    </message>
    <message>
        <source>比对结果</source>
        <translation>Comparison result</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>图1的缩略图</source>
        <translation>Thumbnail of picture 1</translation>
    </message>
    <message>
        <source>图2的缩略图</source>
        <translation>Thumbnail of picture 2</translation>
    </message>
    <message>
        <source>设置未能保存到 %1</source>
        <translation>The settings could not be saved to %1</translation>
    </message>
    <message>
        <source>关于 OvranoDemo(&amp;A)...</source>
        <translation>&amp;About OvranoDemo...</translation>
    </message>
    <message>
        <source>正在比对…</source>
        <translation>Comparing…</translation>
    </message>
    <message>
        <source>正在检测图1…</source>
        <translation>Detecting picture 1…</translation>
    </message>
    <message>
        <source>正在检测图2…</source>
        <translation>Detecting picture 2…</translation>
    </message>
    <message>
        <source>请选择人物头像</source>
        <translation>Choose a portrait picture</translation>
    </message>
    <message>
        <source>所有支持的图片</source>
        <translation>All supported pictures</translation>
    </message>
    <message>
        <source>%1：app_key 未能用用户密钥（%2）保护；config.ini 保留原来的 app_key
</source>
        <translation>%1: the application key could not be protected with the user key (%2); config.ini keeps the app_key it had
</translation>
    </message>
    <message>
        <source>%1：设置未能保存到 %2：%3
</source>
        <translation>%1: the settings could not be saved to %2: %3
</translation>
    </message>
</context>
<context>
    <name>ovrano::PictureView</name>
    <message>
        <source>没有图片</source>
        <translation>No picture</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>ovrano::ProgramOptions</name>
    <message>
        <source>用法：%1 [Qt 的选项]
</source>
        <translation>Usage: %1 [Qt options]
</translation>
    </message>
    <message>
        <source>人脸比对服务的桌面客户端：输入 app_id 和 app_key，选两张人像图片，然后比对。

</source>
        <translation>The desktop client of a face-comparison service: type app_id and app_key, choose two portrait
pictures, then compare them.

</translation>
    </message>
    <message>
        <source>  -h, --help     显示本帮助后退出
</source>
        <translation>  -h, --help     show this help and exit
</translation>
    </message>
    <message>
        <source>      --version  显示版本后退出

</source>
        <translation>      --version  show the version and exit

</translation>
    </message>
    <message>
        <source>服务的地址取自环境变量 OVRANO_SERVICE_URL，其次取自 config.ini 的 [Service] base_url，
再次为 http://127.0.0.1:8470/。没有图形显示时请用 ovrano-compare。
</source>
        <translation>The service&apos;s address comes from the environment variable OVRANO_SERVICE_URL, else from base_url
in the [Service] section of config.ini, else http://127.0.0.1:8470/. Without a graphical display,
use ovrano-compare.
</translation>
    </message>
</context>
<context>
    <name>ovrano::Reason</name>
    <message>
        <source>图1</source>
        <translation>picture 1</translation>
    </message>
    <message>
        <source>图2</source>
        <translation>picture 2</translation>
    </message>
    <message>
        <source>所选图片</source>
        <translation>the picture</translation>
    </message>
    <message>
        <source>比对</source>
        <translation>comparison</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>没有路径</source>
        <translation>no path</translation>
    </message>
    <message>
        <source>路径中有系统字符集（%1）容纳不了的字符</source>
        <translation>the path has characters that the system&apos;s character set (%1) cannot hold</translation>
    </message>
    <message>
        <source>找不到文件（%1）</source>
        <translation>file not found (%1)</translation>
    </message>
    <message>
        <source>文件超过 %1 GiB 的上限</source>
        <translation>file above the limit of %1 GiB</translation>
    </message>
    <message>
        <source>这是文件夹，不是文件</source>
        <translation>a folder, not a file</translation>
    </message>
    <message>
        <source>文件不可读（%1）</source>
        <translation>file not readable (%1)</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>文件未能读到结尾（读取时文件变小了，或读取失败）</source>
        <translation>the file could not be read to its end (it shrank while it was read, or a read failed)</translation>
    </message>
    <message>
        <source>文件无法读取</source>
        <translation>the file could not be read</translation>
    </message>
    <message>
        <source>%1 x %2 像素，超过每边 %3 像素的上限</source>
        <translation>%1 x %2 px, above the limit of %3 px a side</translation>
    </message>
    <message>
        <source>%1 x %2 像素，超过 %3 百万像素的上限</source>
        <translation>%1 x %2 px, above the limit of %3 million pixels</translation>
    </message>
    <message>
        <source>%1 图片已损坏或不完整</source>
        <translation>damaged or incomplete %1 picture</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>picture</translation>
    </message>
    <message>
        <source>无法连接 %1 处的服务：%2</source>
        <translation>the service at %1 could not be reached: %2</translation>
    </message>
    <message>
        <source>%1 处的服务没有及时回答：%2</source>
        <translation>the service at %1 did not answer in time: %2</translation>
    </message>
    <message>
        <source>%1 处的服务回答 HTTP %2</source>
        <translation>the service at %1 answered HTTP %2</translation>
    </message>
    <message>
        <source>%1 处的服务回答 HTTP %2：%3</source>
        <translation>the service at %1 answered HTTP %2: %3</translation>
    </message>
    <message>
        <source>%1 秒内没有传输任何字节</source>
        <translation>no byte moved for %1 s</translation>
    </message>
    <message>
        <source>时限内没有回答</source>
        <translation>no answer within the time limit</translation>
    </message>
    <message>
        <source>超时（%1）</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>找不到主机（%1）</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>连接被拒绝或无法建立（%1）</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>TLS 或证书出错（%1）</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>连接中断（%1）</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>通信失败（%1）</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>响应的状态行格式不对</source>
        <translation>the response&apos;s status line is malformed</translation>
    </message>
    <message>
        <source>回复超过 %1 MiB</source>
        <translation>reply above %1 MiB</translation>
    </message>
    <message>
        <source>响应在头部结束之前就中断了</source>
        <translation>the response ended before its head did</translation>
    </message>
    <message>
        <source>方法不是 HTTP 记号</source>
        <translation>the method is not an HTTP token</translation>
    </message>
    <message>
        <source>地址不是 http 或 https 网址</source>
        <translation>the address is not an http or https URL</translation>
    </message>
    <message>
        <source>请求无法准备</source>
        <translation>the request could not be prepared</translation>
    </message>
    <message>
        <source>内存不够存放回复</source>
        <translation>out of memory for the reply</translation>
    </message>
    <message>
        <source>回复无法按 UTF-8 文本解码</source>
        <translation>the reply cannot be decoded as UTF-8 text</translation>
    </message>
    <message>
        <source>服务的回复不是 JSON</source>
        <translation>the service&apos;s reply is not JSON</translation>
    </message>
    <message>
        <source>服务的回复中没有人脸 id</source>
        <translation>the service&apos;s reply carries no face id</translation>
    </message>
    <message>
        <source>服务的回复中没有人脸 id（%1）</source>
        <translation>the service&apos;s reply carries no face id (%1)</translation>
    </message>
    <message>
        <source>服务的回复中没有相似度</source>
        <translation>the service&apos;s reply carries no similarity</translation>
    </message>
    <message>
        <source>服务回复中的相似度不是数字</source>
        <translation>the similarity in the service&apos;s reply is not a number</translation>
    </message>
    <message>
        <source>不是本程序能读取的图片：%1</source>
        <translation>not a picture this program reads: %1</translation>
    </message>
    <message>
        <source>空文件</source>
        <translation>an empty file</translation>
    </message>
    <message>
        <source>文本</source>
        <translation>text</translation>
    </message>
    <message>
        <source>PDF 文档</source>
        <translation>a PDF document</translation>
    </message>
    <message>
        <source>ZIP 压缩包（或办公文档）</source>
        <translation>a ZIP archive (or an office document)</translation>
    </message>
    <message>
        <source>gzip 压缩数据</source>
        <translation>gzip-compressed data</translation>
    </message>
    <message>
        <source>程序（ELF）</source>
        <translation>a program (ELF)</translation>
    </message>
    <message>
        <source>Photoshop 文档，本程序不读取</source>
        <translation>a Photoshop document, which this program does not read</translation>
    </message>
    <message>
        <source>JPEG 2000 图片，本程序不读取</source>
        <translation>a JPEG 2000 picture, which this program does not read</translation>
    </message>
    <message>
        <source>图标文件，本程序不读取</source>
        <translation>an icon file, which this program does not read</translation>
    </message>
    <message>
        <source>AVIF 图片，本程序不读取</source>
        <translation>an AVIF picture, which this program does not read</translation>
    </message>
    <message>
        <source>SVG 矢量图，本程序不读取</source>
        <translation>an SVG drawing, which this program does not read</translation>
    </message>
    <message>
        <source>HTML 网页</source>
        <translation>an HTML page</translation>
    </message>
    <message>
        <source>视频或音频文件（MP4、QuickTime）</source>
        <translation>a video or audio file (MP4, QuickTime)</translation>
    </message>
    <message>
        <source>RIFF 文件（音频或视频）</source>
        <translation>a RIFF file (audio or video)</translation>
    </message>
    <message>
        <source>MP3 音频文件</source>
        <translation>an MP3 audio file</translation>
    </message>
    <message>
        <source>无法识别的数据</source>
        <translation>unknown data</translation>
    </message>
    <message>
        <source>找不到文件</source>
        <translation>file not found</translation>
    </message>
    <message>
        <source>文件不可读</source>
        <translation>file not readable</translation>
    </message>
    <message>
        <source>不是可读取的图片</source>
        <translation>not a picture</translation>
    </message>
    <message>
        <source>检测失败</source>
        <translation>detection failed</translation>
    </message>
    <message>
        <source>没有人脸</source>
        <translation>no face</translation>
    </message>
    <message>
        <source>比对失败</source>
        <translation>comparison failed</translation>
    </message>
    <message>
        <source>回复中没有相似度</source>
        <translation>no similarity</translation>
    </message>
    <message>
        <source>相似度不是有限数</source>
        <translation>similarity not finite</translation>
    </message>
    <message>
        <source>没有凭据</source>
        <translation>no credentials</translation>
    </message>
    <message>
        <source>不是一对图片</source>
        <translation>not a pair</translation>
    </message>
    <message>
        <source>其他</source>
        <translation>other</translation>
    </message>
    <message>
        <source>已中断；%1</source>
        <translation>interrupted; %1</translation>
    </message>
    <message>
        <source>%1 对，用时 %2：%3 对已比对，%4 对匹配（相似度 &gt;= %5），%6 对失败</source>
        <translation>%1 pairs in %2: %3 compared, %4 matches (similarity &gt;= %5), %6 failed</translation>
    </message>
    <message>
        <source>%1，%2 对未完成</source>
        <translation>%1, %2 not done</translation>
    </message>
    <message>
        <source>%1；%2 次检测，%3 次比对</source>
        <translation>%1; %2 detections, %3 comparisons</translation>
    </message>
    <message>
        <source>%1；%2 张未知图片，%3 张有匹配</source>
        <translation>%1; %2 unknown pictures, %3 with a match</translation>
    </message>
    <message>
        <source>失败：%1</source>
        <translation>failed: %1</translation>
    </message>
    <message>
        <source>%2 %1 对</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>%1 需要一个值</source>
        <translation>%1 needs a value</translation>
    </message>
    <message>
        <source>%1 不带值</source>
        <translation>%1 takes no value</translation>
    </message>
    <message>
        <source>未知选项 %1</source>
        <translation>unknown option %1</translation>
    </message>
    <message>
        <source>选项 %1 有歧义（%2）</source>
        <translation>ambiguous option %1 (%2)</translation>
    </message>
    <message>
        <source>用“%1 --help”查看更多信息。</source>
        <translation>Try &apos;%1 --help&apos; for more information.</translation>
    </message>
    <message>
        <source>写入出错</source>
        <translation>write error</translation>
    </message>
    <message>
        <source>密钥从不取自命令行参数，其他用户能看到它们；请用 --app-key-stdin 或 OVRANO_APP_KEY</source>
        <translation>the key is never taken from the arguments, where other users can read it; use --app-key-stdin or OVRANO_APP_KEY</translation>
    </message>
    <message>
        <source>需要两张图片</source>
        <translation>two pictures are needed</translation>
    </message>
    <message>
        <source>批处理形式不接受作为参数的图片（%1）；请用 --pairs 列出</source>
        <translation>the batch forms take no pictures as arguments (%1); list them with --pairs</translation>
    </message>
    <message>
        <source>--jobs 取 1 到 %1 的整数</source>
        <translation>--jobs takes a whole number from 1 to %1</translation>
    </message>
    <message>
        <source>--threshold 取一个数，如 80 或 72.5</source>
        <translation>--threshold takes a number, such as 80 or 72.5</translation>
    </message>
    <message>
        <source>--json 与 --csv 不能同时使用</source>
        <translation>--json and --csv exclude each other</translation>
    </message>
    <message>
        <source>--pairs 与 --known/--unknown 不能同时使用</source>
        <translation>--pairs and --known/--unknown exclude each other</translation>
    </message>
    <message>
        <source>--known 与 --unknown 须一起给出</source>
        <translation>--known and --unknown go together</translation>
    </message>
    <message>
        <source>需要 --pairs FILE，或 --known DIR --unknown DIR</source>
        <translation>--pairs FILE or --known DIR --unknown DIR is needed</translation>
    </message>
    <message>
        <source>--app-key-stdin：标准输入第 1 行：%1</source>
        <translation>--app-key-stdin: standard input, line 1: %1</translation>
    </message>
    <message>
        <source>--app-key-stdin 在标准输入上没有读到一行</source>
        <translation>--app-key-stdin found no line on standard input</translation>
    </message>
    <message>
        <source>无法读取（%1）</source>
        <translation>cannot be read (%1)</translation>
    </message>
    <message>
        <source>超过 %1 字节</source>
        <translation>longer than %1 bytes</translation>
    </message>
    <message>
        <source>第 %1 行：%2</source>
        <translation>line %1: %2</translation>
    </message>
    <message>
        <source>内存不够存放列表（在第 %1 行）</source>
        <translation>not enough memory for the list (at line %1)</translation>
    </message>
    <message>
        <source>这是文件夹，不是图片对的列表</source>
        <translation>a folder, not a list of pairs</translation>
    </message>
    <message>
        <source>没有这个文件夹</source>
        <translation>no such folder</translation>
    </message>
    <message>
        <source>不是文件夹</source>
        <translation>not a folder</translation>
    </message>
    <message>
        <source>其中及其子文件夹中没有图片（%1 文件）</source>
        <translation>no pictures (%1 files) in it or its sub-folders</translation>
    </message>
    <message>
        <source>内存不够完成这次运行</source>
        <translation>not enough memory for the run</translation>
    </message>
    <message>
        <source>其所在文件夹 %1</source>
        <translation>its folder %1</translation>
    </message>
    <message>
        <source>该文件</source>
        <translation>it</translation>
    </message>
    <message>
        <source>%1 属于另一个用户</source>
        <translation>%1 belongs to another user</translation>
    </message>
    <message>
        <source>%1 可被所有用户写入（权限 %2）</source>
        <translation>%1 can be written by every user (mode %2)</translation>
    </message>
    <message>
        <source>%1 可被其所在组的其他成员写入（权限 %2）</source>
        <translation>%1 can be written by the other members of its group (mode %2)</translation>
    </message>
    <message>
        <source>%1 未被使用：%2；%3。</source>
        <translation>%1 is not used: %2; %3.</translation>
    </message>
    <message>
        <source>不知道设置还能放在哪里，因此不读取也不保存设置</source>
        <translation>no other place for the settings is known, so none are read or saved</translation>
    </message>
    <message>
        <source>设置从 %1 读取并保存到那里</source>
        <translation>the settings are read from and saved to %1</translation>
    </message>
    <message>
        <source>%1 无法安全保存，因为其所在文件夹 %2 不接受新文件</source>
        <translation>%1 cannot be saved safely, since its folder %2 takes no new file</translation>
    </message>
    <message>
        <source>%1；设置已改存到 %2。</source>
        <translation>%1; the settings were saved to %2 instead.</translation>
    </message>
    <message>
        <source>%1；%2 也无法写入。</source>
        <translation>%1; %2 could not be written either.</translation>
    </message>
    <message>
        <source>密钥文件夹</source>
        <translation>key folder</translation>
    </message>
    <message>
        <source>用户密钥文件</source>
        <translation>user key file</translation>
    </message>
    <message>
        <source>%1 %2 曾可被其他用户读取（权限 %3）；现已改为 %4。</source>
        <translation>the %1 %2 could be read by other users (mode %3); it is now %4.</translation>
    </message>
    <message>
        <source>%1 %2 可被其他用户读取（权限 %3），而本用户无法更改其权限：请其所有者对它运行 chmod %4。</source>
        <translation>the %1 %2 can be read by other users (mode %3) and its mode cannot be changed by this user: have its owner run chmod %4 on it.</translation>
    </message>
    <message>
        <source>无法作为密钥读取</source>
        <translation>cannot be read as a key</translation>
    </message>
    <message>
        <source>是空的</source>
        <translation>is empty</translation>
    </message>
    <message>
        <source>有 %1 字节，而不是 %2 字节</source>
        <translation>holds %1 bytes instead of %2</translation>
    </message>
    <message>
        <source>比密钥长</source>
        <translation>is longer than a key</translation>
    </message>
    <message>
        <source>用户密钥文件 %1 %2：用它保存的应用密钥无法读取，也无法保存新的密钥。如果您有该文件的副本，请把它放回原处。否则请把该文件移到别处（这里不会改动它），然后在设置中重新输入应用密钥，这样会生成新的密钥文件。</source>
        <translation>the user key file %1 %2: application keys saved with it cannot be read, and no new one can be saved. If you have a copy of the file, put it back. Otherwise move the file aside (it is left as it is here) and enter the application key again in the settings, which makes a new key file.</translation>
    </message>
    <message>
        <source>%1/%2 对</source>
        <translation>%1/%2 pairs</translation>
    </message>
    <message>
        <source>%1，每秒 %2 对，约剩 %3</source>
        <translation>%1, %2/s, about %3 left</translation>
    </message>
    <message>
        <source>写入出错：%1</source>
        <translation>write error: %1</translation>
    </message>
</context>
<context>
    <name>ovrano::ReplyDetails</name>
    <message>
        <source>相似度 %1%</source>
        <translation>Similarity %1%</translation>
    </message>
    <message>
        <source>%1：同一人</source>
        <translation>%1: the same person</translation>
    </message>
    <message>
        <source>%1：不是同一人</source>
        <translation>%1: not the same person</translation>
    </message>
    <message>
        <source>服务未能检测这张图片：%1</source>
        <translation>The service could not check this picture: %1</translation>
    </message>
    <message>
        <source>没有找到人脸：%1</source>
        <translation>No face found: %1</translation>
    </message>
    <message>
        <source>找到人脸</source>
        <translation>Face found</translation>
    </message>
    <message>
        <source>找到 %1 张人脸，比对用粗框的那张</source>
        <translation>%1 faces found; the one in the bold outline is compared</translation>
    </message>
</context>
</TS>
