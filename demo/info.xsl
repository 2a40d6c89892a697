<?xml version="1.0" encoding="UTF-8"?>
<!-- Shows a show log as a page: its facts, a bar chart of every display and the table of the
     records. The log links this file by a relative href, so it belongs in the folder the show
     runs in. Works in xsltproc and in browsers that apply XSLT to a local file. -->
<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns="http://www.w3.org/1999/xhtml"
    xmlns:svg="http://www.w3.org/2000/svg"
    exclude-result-prefixes="svg">

  <xsl:output method="xml" encoding="UTF-8" indent="no"
      doctype-system="about:legacy-compat" omit-xml-declaration="yes"/>

  <xsl:variable name="imgs" select="/zvs/imgseq/img"/>
  <xsl:variable name="n" select="count($imgs)"/>
  <xsl:variable name="total" select="sum($imgs/@showtime)"/>
  <xsl:variable name="planned" select="sum($imgs/@showtime_planned)"/>
  <xsl:variable name="late" select="count($imgs[@sleep &lt; 0])"/>
  <xsl:variable name="pausedMs" select="sum($imgs/@paused)"/>
  <xsl:variable name="pausedCount" select="count($imgs[@paused &gt; 0])"/>
  <xsl:variable name="forced" select="count($imgs[@nextPic &gt; 0])"/>
  <xsl:variable name="start" select="/zvs/imgseq/start"/>
  <xsl:variable name="end" select="/zvs/imgseq/end"/>

  <xsl:variable name="plotLeft" select="72"/>
  <xsl:variable name="plotWidth" select="1018"/>
  <xsl:variable name="plotTop" select="18"/>
  <xsl:variable name="plotBottom" select="258"/>
  <xsl:variable name="rowsTop" select="266"/>

  <!-- The height a display's bar needs: the longer of its real and planned time. -->
  <xsl:variable name="highest">
    <xsl:for-each select="$imgs">
      <xsl:sort select="@showtime" data-type="number" order="descending"/>
      <xsl:if test="position() = 1"><xsl:value-of select="@showtime"/></xsl:if>
    </xsl:for-each>
  </xsl:variable>
  <xsl:variable name="highestPlanned">
    <xsl:for-each select="$imgs">
      <xsl:sort select="@showtime_planned" data-type="number" order="descending"/>
      <xsl:if test="position() = 1"><xsl:value-of select="@showtime_planned"/></xsl:if>
    </xsl:for-each>
  </xsl:variable>
  <xsl:variable name="p99">
    <xsl:for-each select="$imgs">
      <xsl:sort select="@showtime" data-type="number"/>
      <xsl:if test="position() = ceiling(0.99 * $n)"><xsl:value-of select="@showtime"/></xsl:if>
    </xsl:for-each>
  </xsl:variable>
  <xsl:variable name="maxValue">
    <xsl:choose>
      <xsl:when test="number($highestPlanned) &gt; number($highest)">
        <xsl:value-of select="$highestPlanned"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$highest"/></xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <!-- One long pause would flatten every other bar: the scale then follows the bulk of the
       show and the taller bars are cut at the top. -->
  <xsl:variable name="cutting"
      select="$n &gt;= 20 and number($p99) &gt; 0 and number($maxValue) &gt; 3 * number($p99)"/>
  <xsl:variable name="wanted">
    <xsl:choose>
      <xsl:when test="$cutting"><xsl:value-of select="floor(number($p99) * 1.25)"/></xsl:when>
      <xsl:when test="number($maxValue) &gt; 0"><xsl:value-of select="$maxValue"/></xsl:when>
      <xsl:otherwise>1</xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <xsl:variable name="step">
    <xsl:call-template name="nice">
      <xsl:with-param name="value" select="number($wanted) div 5"/>
    </xsl:call-template>
  </xsl:variable>
  <xsl:variable name="top" select="ceiling(number($wanted) div number($step)) * number($step)"/>
  <xsl:variable name="slot" select="$plotWidth div $n"/>
  <xsl:variable name="barWidth">
    <xsl:choose>
      <xsl:when test="$slot &gt; 50">40</xsl:when>
      <xsl:when test="$slot &gt; 3"><xsl:value-of select="$slot * 0.8"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$slot"/></xsl:otherwise>
    </xsl:choose>
  </xsl:variable>

  <!-- The smallest of 1, 2, 5 times a power of ten that is at least value. -->
  <xsl:template name="nice">
    <xsl:param name="value"/>
    <xsl:param name="power" select="1"/>
    <xsl:choose>
      <xsl:when test="$value &lt;= $power"><xsl:value-of select="$power"/></xsl:when>
      <xsl:when test="$value &lt;= 2 * $power"><xsl:value-of select="2 * $power"/></xsl:when>
      <xsl:when test="$value &lt;= 5 * $power"><xsl:value-of select="5 * $power"/></xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="nice">
          <xsl:with-param name="value" select="$value"/>
          <xsl:with-param name="power" select="10 * $power"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="duration">
    <xsl:param name="ms"/>
    <xsl:choose>
      <xsl:when test="$ms &lt; 1000 and $ms &gt; -1000"><xsl:value-of select="$ms"/> ms</xsl:when>
      <xsl:otherwise><xsl:value-of select="format-number($ms div 1000, '0.000')"/> s</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="y">
    <xsl:param name="v"/>
    <xsl:variable name="c">
      <xsl:choose>
        <xsl:when test="$v &lt; 0">0</xsl:when>
        <xsl:when test="$v &gt; $top"><xsl:value-of select="$top"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="$v"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:value-of
        select="format-number($plotBottom - ($plotBottom - $plotTop) * $c div $top, '0.##')"/>
  </xsl:template>

  <xsl:template name="fact">
    <xsl:param name="label"/>
    <xsl:param name="value"/>
    <tr><th><xsl:value-of select="$label"/></th><td><xsl:copy-of select="$value"/></td></tr>
  </xsl:template>

  <xsl:template match="/">
    <html lang="en">
      <head>
        <meta charset="utf-8"/>
        <title>Show log <xsl:value-of select="$start/@time"/></title>
        <style>
body{font:14px/1.4 "DejaVu Sans",Verdana,sans-serif;margin:24px;color:#222;background:#fff}
h1{font-size:22px;margin:0 0 12px}
h2{font-size:17px;margin:28px 0 8px;border-bottom:1px solid #ddd}
table.facts th{text-align:left;font-weight:normal;color:#555;padding:1px 16px 1px 0}
table.facts td{font-weight:bold}
svg.chart{width:100%;max-width:1100px;height:auto;display:block}
svg text{font:11px "DejaVu Sans",Verdana,sans-serif;fill:#444}
svg text.row{text-anchor:end;font-size:10px}
svg .grid{stroke:#e4e4e4;stroke-width:1}
svg .axis{stroke:#888;stroke-width:1}
rect.ontime,span.ontime{fill:#3b74c4;background:#3b74c4}
rect.late,span.late{fill:#d7301f;background:#d7301f}
rect.paused,span.paused{fill:#e69f00;background:#e69f00}
rect.forced,span.forced{fill:#7b3fb0;background:#7b3fb0}
path.planned{stroke:#111;stroke-width:1.5;fill:none}
span.planned{border-top:2px solid #111;height:0;margin-top:6px}
path.cut,span.cut{fill:#111}
ul.legend{list-style:none;padding:0;margin:6px 0;display:flex;flex-wrap:wrap;gap:6px 18px}
ul.legend li{display:flex;align-items:flex-start}
ul.legend span{display:inline-block;width:14px;height:12px;margin:3px 6px 0 0}
table.records{border-collapse:collapse;font-size:13px}
table.records th,table.records td{padding:2px 8px;border-bottom:1px solid #eee;text-align:right}
table.records th{background:#f4f4f4}
table.records .f,table.records .m{text-align:left}
table.records td.f{word-break:break-all;max-width:480px}
table.records tr.late td.m{color:#d7301f}
table.records tr.paused td.m{color:#b07800}
table.records tr.forced td.m{color:#7b3fb0}
        </style>
      </head>
      <body>
        <h1>Show log</h1>
        <xsl:call-template name="facts"/>
        <xsl:call-template name="chart"/>
        <xsl:call-template name="records"/>
      </body>
    </html>
  </xsl:template>

  <xsl:template name="facts">
    <section id="facts">
      <h2>Facts</h2>
      <table class="facts">
        <xsl:call-template name="fact">
          <xsl:with-param name="label">Program</xsl:with-param>
          <xsl:with-param name="value" select="concat(/zvs/app/@name, ' ', /zvs/app/@version)"/>
        </xsl:call-template>
        <xsl:call-template name="fact">
          <xsl:with-param name="label">Folder</xsl:with-param>
          <xsl:with-param name="value">
            <xsl:choose>
              <xsl:when test="/zvs/imgseq/@basedir">
                <xsl:value-of select="/zvs/imgseq/@basedir"/>
              </xsl:when>
              <xsl:otherwise>&#8212; (not recorded)</xsl:otherwise>
            </xsl:choose>
          </xsl:with-param>
        </xsl:call-template>
        <xsl:call-template name="fact">
          <xsl:with-param name="label">Start</xsl:with-param>
          <xsl:with-param name="value" select="string($start/@time)"/>
        </xsl:call-template>
        <xsl:call-template name="fact">
          <xsl:with-param name="label">End</xsl:with-param>
          <xsl:with-param name="value" select="string($end/@time)"/>
        </xsl:call-template>
        <xsl:if test="$start and $end">
          <xsl:call-template name="fact">
            <xsl:with-param name="label">Run time (start to end mark)</xsl:with-param>
            <xsl:with-param name="value">
              <xsl:call-template name="duration">
                <xsl:with-param name="ms"
                    select="($end/@sec - $start/@sec) * 1000 + $end/@ms - $start/@ms"/>
              </xsl:call-template>
            </xsl:with-param>
          </xsl:call-template>
        </xsl:if>
        <xsl:if test="/zvs/imgseq/init">
          <xsl:call-template name="fact">
            <xsl:with-param name="label">Start-up (start mark to first display)</xsl:with-param>
            <xsl:with-param name="value">
              <xsl:call-template name="duration">
                <xsl:with-param name="ms" select="/zvs/imgseq/init/@showtime"/>
              </xsl:call-template>
            </xsl:with-param>
          </xsl:call-template>
        </xsl:if>
        <xsl:call-template name="fact">
          <xsl:with-param name="label">Displays</xsl:with-param>
          <xsl:with-param name="value" select="$n"/>
        </xsl:call-template>
        <xsl:call-template name="fact">
          <xsl:with-param name="label">Total show time</xsl:with-param>
          <xsl:with-param name="value">
            <xsl:call-template name="duration">
              <xsl:with-param name="ms" select="$total"/>
            </xsl:call-template>
            <xsl:value-of select="concat(' (', $total, ' ms)')"/>
          </xsl:with-param>
        </xsl:call-template>
        <xsl:call-template name="fact">
          <xsl:with-param name="label">Planned time</xsl:with-param>
          <xsl:with-param name="value">
            <xsl:call-template name="duration">
              <xsl:with-param name="ms" select="$planned"/>
            </xsl:call-template>
            <xsl:value-of select="concat(' (', $planned, ' ms)')"/>
          </xsl:with-param>
        </xsl:call-template>
        <xsl:call-template name="fact">
          <xsl:with-param name="label">Drift (total / planned)</xsl:with-param>
          <xsl:with-param name="value">
            <xsl:choose>
              <xsl:when test="$planned &gt; 0">
                <xsl:value-of select="concat(format-number($total div $planned, '0.0000'), ' (',
                    format-number(($total div $planned - 1) * 100, '+0.00;-0.00'), ' %)')"/>
              </xsl:when>
              <xsl:otherwise>&#8212;</xsl:otherwise>
            </xsl:choose>
          </xsl:with-param>
        </xsl:call-template>
        <xsl:call-template name="fact">
          <xsl:with-param name="label">Late displays (sleep &lt; 0)</xsl:with-param>
          <xsl:with-param name="value" select="concat($late, ' of ', $n)"/>
        </xsl:call-template>
        <xsl:call-template name="fact">
          <xsl:with-param name="label">Time paused</xsl:with-param>
          <xsl:with-param name="value">
            <xsl:call-template name="duration">
              <xsl:with-param name="ms" select="$pausedMs"/>
            </xsl:call-template>
            <xsl:value-of select="concat(' in ', $pausedCount, ' displays')"/>
          </xsl:with-param>
        </xsl:call-template>
        <xsl:call-template name="fact">
          <xsl:with-param name="label">Forced displays (nextPic &gt; 0)</xsl:with-param>
          <xsl:with-param name="value" select="concat($forced, ' of ', $n)"/>
        </xsl:call-template>
      </table>
    </section>
  </xsl:template>

  <xsl:template name="chart">
    <section id="timeline">
      <h2>Timeline</h2>
      <xsl:choose>
        <xsl:when test="$n = 0"><p>The log holds no display.</p></xsl:when>
        <xsl:otherwise>
          <svg:svg class="chart" id="timeline-chart" viewBox="0 0 1100 334" width="1100"
              height="334">
            <xsl:call-template name="grid">
              <xsl:with-param name="t" select="0"/>
            </xsl:call-template>
            <svg:g class="bars">
              <xsl:for-each select="$imgs">
                <xsl:variable name="by">
                  <xsl:call-template name="y">
                    <xsl:with-param name="v" select="@showtime"/>
                  </xsl:call-template>
                </xsl:variable>
                <svg:rect x="{format-number($plotLeft + (position() - 1) * $slot
                                              + ($slot - $barWidth) div 2, '0.##')}"
                    y="{$by}" width="{format-number($barWidth, '0.##')}"
                    height="{format-number($plotBottom - $by, '0.##')}">
                  <xsl:attribute name="class">
                    <xsl:choose>
                      <xsl:when test="@nextPic &gt; 0">forced</xsl:when>
                      <xsl:when test="@paused &gt; 0">paused</xsl:when>
                      <xsl:when test="@sleep &lt; 0">late</xsl:when>
                      <xsl:otherwise>ontime</xsl:otherwise>
                    </xsl:choose>
                  </xsl:attribute>
                  <svg:title>
                    <xsl:value-of select="concat('#', position(), ' ', @file, ': ', @showtime,
                        ' ms, planned ', @showtime_planned, ' ms')"/>
                  </svg:title>
                </svg:rect>
              </xsl:for-each>
            </svg:g>
            <svg:path class="planned">
              <xsl:attribute name="d">
                <xsl:for-each select="$imgs">
                  <xsl:variable name="left"
                      select="$plotLeft + (position() - 1) * $slot + ($slot - $barWidth) div 2"/>
                  <xsl:text>M</xsl:text>
                  <xsl:value-of select="format-number($left, '0.##')"/>
                  <xsl:text> </xsl:text>
                  <xsl:call-template name="y">
                    <xsl:with-param name="v" select="@showtime_planned"/>
                  </xsl:call-template>
                  <xsl:text>H</xsl:text>
                  <xsl:value-of select="format-number($left + $barWidth, '0.##')"/>
                </xsl:for-each>
              </xsl:attribute>
            </svg:path>
            <xsl:if test="$cutting">
              <svg:path class="cut">
                <xsl:attribute name="d">
                  <xsl:for-each select="$imgs">
                    <xsl:if test="@showtime &gt; $top or @showtime_planned &gt; $top">
                      <xsl:value-of select="concat('M', format-number($plotLeft
                          + (position() - 0.5) * $slot - 3, '0.##'), ' ', $plotTop - 2,
                          'l3 -7l3 7z')"/>
                    </xsl:if>
                  </xsl:for-each>
                </xsl:attribute>
              </svg:path>
            </xsl:if>
            <svg:line class="axis" x1="{$plotLeft}" x2="{$plotLeft + $plotWidth}"
                y1="{$plotBottom}" y2="{$plotBottom}"/>
            <svg:g class="marks">
              <xsl:call-template name="markRow">
                <xsl:with-param name="kind">late</xsl:with-param>
                <xsl:with-param name="row" select="0"/>
              </xsl:call-template>
              <xsl:call-template name="markRow">
                <xsl:with-param name="kind">paused</xsl:with-param>
                <xsl:with-param name="row" select="1"/>
              </xsl:call-template>
              <xsl:call-template name="markRow">
                <xsl:with-param name="kind">forced</xsl:with-param>
                <xsl:with-param name="row" select="2"/>
              </xsl:call-template>
            </svg:g>
            <svg:text x="{$plotLeft}" y="322">1</svg:text>
            <svg:text x="{$plotLeft + $plotWidth}" y="322" text-anchor="end">
              <xsl:value-of select="concat('display ', $n)"/>
            </svg:text>
          </svg:svg>
          <ul class="legend">
            <li><span class="ontime"></span>show time, on time</li>
            <li><span class="late"></span>late (sleep &lt; 0)</li>
            <li><span class="paused"></span>paused</li>
            <li><span class="forced"></span>forced (nextPic &gt; 0)</li>
            <li><span class="planned"></span>planned time</li>
            <xsl:if test="$cutting">
              <li><span class="cut"></span>taller than the chart, cut at the top</li>
            </xsl:if>
          </ul>
        </xsl:otherwise>
      </xsl:choose>
    </section>
  </xsl:template>

  <xsl:template name="grid">
    <xsl:param name="t"/>
    <xsl:if test="$t &lt;= $top">
      <xsl:variable name="gy">
        <xsl:call-template name="y">
          <xsl:with-param name="v" select="$t"/>
        </xsl:call-template>
      </xsl:variable>
      <svg:line class="grid" x1="{$plotLeft}" x2="{$plotLeft + $plotWidth}" y1="{$gy}"
          y2="{$gy}"/>
      <svg:text class="row" x="{$plotLeft - 6}" y="{$gy + 4}">
        <xsl:value-of select="concat($t, ' ms')"/>
      </svg:text>
      <xsl:call-template name="grid">
        <xsl:with-param name="t" select="$t + $step"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <!-- One row per kind, so that a display that is late and paused shows both. -->
  <xsl:template name="markRow">
    <xsl:param name="kind"/>
    <xsl:param name="row"/>
    <xsl:variable name="ry" select="$rowsTop + 12 * $row"/>
    <xsl:variable name="width">
      <xsl:choose>
        <xsl:when test="$slot &lt; 1">1</xsl:when>
        <xsl:otherwise><xsl:value-of select="format-number($slot, '0.##')"/></xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <svg:text class="row" x="{$plotLeft - 6}" y="{$ry + 8}"><xsl:value-of select="$kind"/></svg:text>
    <xsl:for-each select="$imgs">
      <xsl:if test="($kind = 'late' and @sleep &lt; 0) or ($kind = 'paused' and @paused &gt; 0)
                    or ($kind = 'forced' and @nextPic &gt; 0)">
        <svg:rect class="{$kind}" x="{format-number($plotLeft + (position() - 1) * $slot, '0.##')}"
            y="{$ry}" width="{$width}" height="8"/>
      </xsl:if>
    </xsl:for-each>
  </xsl:template>

  <xsl:template name="records">
    <section id="records">
      <h2>Records</h2>
      <table class="records">
        <thead>
          <tr><th>#</th><th class="f">picture</th><th>showtime</th><th>planned</th>
            <th>planned2</th><th>sleep</th><th>paused</th><th>nextPic</th>
            <th>real &#8722; planned</th><th class="m">marks</th></tr>
        </thead>
        <tbody>
          <xsl:for-each select="$imgs">
            <xsl:variable name="marks" select="normalize-space(concat(
                substring('late ', 1, 5 * (@sleep &lt; 0)),
                substring('paused ', 1, 7 * (@paused &gt; 0)),
                substring('forced', 1, 6 * (@nextPic &gt; 0))))"/>
            <tr>
              <xsl:if test="$marks != ''">
                <xsl:attribute name="class"><xsl:value-of select="$marks"/></xsl:attribute>
              </xsl:if>
              <td><xsl:value-of select="position()"/></td>
              <td class="f"><xsl:value-of select="@file"/></td>
              <td><xsl:value-of select="@showtime"/></td>
              <td><xsl:value-of select="@showtime_planned"/></td>
              <td><xsl:value-of select="@showtime_planned2"/></td>
              <td><xsl:value-of select="@sleep"/></td>
              <td><xsl:value-of select="@paused"/></td>
              <td><xsl:value-of select="@nextPic"/></td>
              <td><xsl:value-of select="@showtime - @showtime_planned"/></td>
              <td class="m"><xsl:value-of select="$marks"/></td>
            </tr>
          </xsl:for-each>
        </tbody>
      </table>
    </section>
  </xsl:template>

</xsl:stylesheet>
