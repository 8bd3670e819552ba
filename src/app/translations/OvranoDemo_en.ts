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
        <source>所用的库：Qt %1（LGPL-3.0）、libcurl（curl 许可）、libsodium（ISC）、cJSON（MIT）、libjpeg-turbo（IJG 与 BSD-3-Clause）、libpng（libpng 许可）、zlib（zlib 许可）。</source>
        <translation>Libraries: Qt %1 (LGPL-3.0), libcurl (curl licence), libsodium (ISC), cJSON (MIT), libjpeg-turbo (IJG and BSD-3-Clause), libpng (libpng licence), zlib (zlib licence).</translation>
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
